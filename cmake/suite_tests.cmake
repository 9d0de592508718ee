# Registers one ctest entry per googletest suite of a test program, found when ctest runs (the
# program is listed with --gtest_list_tests then). A suite's tests run in one process, so the
# start-up of a large sanitizer build is paid once per suite rather than once per test.
#
#   morvel_suite_tests(<target> <label>)
#
# Entries are named <label>.<suite>; a failing entry's output names the failing tests.
function(morvel_suite_tests target label)
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(suite_program \"$<TARGET_FILE:${target}>\")
set(suite_emulator \"${emulator}\")
set(suite_label \"${label}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/suite_tests_list.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
