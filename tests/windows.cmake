# End-to-end tests of zensrv.exe as a real Windows service under wine. Each ctest entry runs
# in a network namespace, with a wineserver and a copy of the wine prefix, of its own
# (scripts/wine-netns.sh), so the entries run side by side on the fixed ports; the servers'
# addresses go into the system's environment, where the service finds them.
add_executable(service_e2e_tests windows/service_e2e_test.cpp)
target_link_libraries(service_e2e_tests zendra_service GTest::gtest_main)
zendra_link_fake_http_server(service_e2e_tests)
target_compile_definitions(service_e2e_tests PRIVATE
  ZENSRV="Z:$<TARGET_FILE:zensrv>"
  EDGE_STAND_IN="Z:$<TARGET_FILE:edge_stand_in>"
  NICSWITCH_STAND_IN="Z:$<TARGET_FILE:nicswitch_stand_in>"
  CLIENT_STAND_IN="Z:$<TARGET_FILE:client_stand_in>")
add_dependencies(service_e2e_tests zensrv edge_stand_in nicswitch_stand_in client_stand_in)

set(wine_netns ${PROJECT_SOURCE_DIR}/scripts/wine-netns.sh
  --system-env ZENDRA_ECHO_SERVER=127.0.0.1:18001
  --system-env ZENDRA_REGISTRATION_SERVER=127.0.0.1:18002)
# The keep-alive waits its three minutes; the launcher wants a computer started less than
# 2.5 minutes before the service; the run by hand waits about 10 s for wine's refusal.
add_test(NAME windows_service_e2e_tests COMMAND ${wine_netns} $<TARGET_FILE:service_e2e_tests>
  --gtest_filter=-*KeepAlive*:*ClientProgram*:*ByHand*)
add_test(NAME windows_service_e2e_keepalive_tests COMMAND ${wine_netns} $<TARGET_FILE:service_e2e_tests>
  --gtest_filter=*KeepAlive*)
add_test(NAME windows_service_e2e_launcher_tests COMMAND ${wine_netns} $<TARGET_FILE:service_e2e_tests>
  --gtest_filter=*ClientProgram*)
add_test(NAME windows_service_e2e_by_hand_tests COMMAND ${wine_netns} $<TARGET_FILE:service_e2e_tests>
  --gtest_filter=*ByHand*)
set_tests_properties(windows_service_e2e_tests windows_service_e2e_keepalive_tests
  windows_service_e2e_launcher_tests windows_service_e2e_by_hand_tests PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(windows_service_e2e_keepalive_tests PROPERTIES TIMEOUT 400)
set_tests_properties(windows_service_e2e_by_hand_tests PROPERTIES
  PASS_REGULAR_EXPRESSION "err:eventlog:ReportEventW L\"Service controller connect failed.\""
  FAIL_REGULAR_EXPRESSION "FAILED")

# zensrv.exe is a desktop program: Windows opens a console window for a console program
# ("Windows CUI"), which wine never shows, so the test reads the subsystem from the file.
add_test(NAME windows_zensrv_subsystem COMMAND ${CMAKE_OBJDUMP} -p $<TARGET_FILE:zensrv>)
set_tests_properties(windows_zensrv_subsystem PROPERTIES
  PASS_REGULAR_EXPRESSION "Subsystem[ \t]+0+2[ \t]+\\(Windows GUI\\)")
