# The tool's tests that need Windows programs: the whole create road with the real
# mkgroup.exe under wine, driven from outside with xdotool on the run's X server.
if(TARGET mkgroup)
  add_test(NAME create_road_wine_e2e
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/create_road_wine_e2e.py
            $<TARGET_FILE:mkgroup> ${PROJECT_SOURCE_DIR}/tests/fakes/http_server.py)
  set_tests_properties(create_road_wine_e2e PROPERTIES TIMEOUT 300)
endif()
