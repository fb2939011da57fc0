# Tests that run a whole GoogleTest program in a network namespace of its own
# (scripts/in-netns.sh), because they bind the service's fixed ports or change the
# system's interfaces.
#
# ctest counts such a test as skipped, not as passed or failed, when
# - the wrapper could not make the namespaces (no root): it then ends with status 77;
# - every case of the program skipped itself (GTEST_SKIP, for instance without n2n or
#   /dev/net/tun) and none passed or failed: GoogleTest's summary then ends with the
#   list of skipped cases. A summary that lists a failure, or any output after it
#   (a sanitizer's report), does not match.
set(ZENDRA_NETNS_SKIP_RETURN_CODE 77)
set(ZENDRA_GTEST_ALL_SKIPPED
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [^\n]*\n(\\[  SKIPPED \\] [^\n]*\n)*$")

# zendra_add_netns_test(NAME <name> COMMAND <program> [<argument>...])
function(zendra_add_netns_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "COMMAND")
  add_test(NAME ${ARG_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-netns.sh ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES
    SKIP_RETURN_CODE ${ZENDRA_NETNS_SKIP_RETURN_CODE}
    SKIP_REGULAR_EXPRESSION "${ZENDRA_GTEST_ALL_SKIPPED}")
endfunction()
