# Helpers for the test programs of both builds.

# A Windows test program that starts fake HTTP servers gets a factory for them on the Linux
# side for each of its runs (wine cannot hand a Linux program a pipe). Nothing on Linux,
# where the tests start the servers themselves.
function(zendra_runs_fake_http_servers target)
  if(WIN32)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/scripts/with-http-factory.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endfunction()
