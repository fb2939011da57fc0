# Helpers for the test programs of both builds.

# Links the fake HTTP server (tests/fakes/fake_http_server.h) into a test program. On
# Windows the program also gets, for each of its runs, a factory for the servers on the Linux
# side (wine cannot hand a Linux program a pipe); on Linux the tests start the servers
# themselves.
function(zendra_link_fake_http_server target)
  target_link_libraries(${target} zendra_fake_http_server)
  if(WIN32)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/scripts/with-http-factory.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endfunction()
