# The whole create road with the real mkgroup.exe under wine, driven from outside with
# xdotool on the run's X server (skipped without one); it holds the display, as the window
# tests do.
add_test(NAME create_road_wine_e2e
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/create_road_wine_e2e.py
          $<TARGET_FILE:mkgroup> ${PROJECT_SOURCE_DIR}/tests/fakes/http_server.py)
set_tests_properties(create_road_wine_e2e PROPERTIES TIMEOUT 300 RESOURCE_LOCK x_display SKIP_RETURN_CODE 77)

# Pictures of both windows for the documentation (run by hand under wine on an X display;
# not a test).
add_executable(mkgroup_screenshots ${PROJECT_SOURCE_DIR}/platform/windows/tests/screenshots.cpp)
target_link_libraries(mkgroup_screenshots zendra_tool zendra_platform_tool)
