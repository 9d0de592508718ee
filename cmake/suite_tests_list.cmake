# Run by ctest (see suite_tests.cmake): lists the program's suites and adds one entry for each.
# suite_program, suite_emulator and suite_label are set by the including file.
if(NOT EXISTS "${suite_program}")
  add_test("${suite_label}.NOT_BUILT" "${suite_program}")
  return()
endif()
execute_process(COMMAND ${suite_emulator} "${suite_program}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listing_result
  TIMEOUT 120)
if(NOT listing_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${suite_program} failed (${listing_result}):\n"
    "${listing}\n${listing_error}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with a full stop; typed and
  # parameterized suites may add "  # TypeParam = …" after it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      add_test("${suite_label}.${suite}" ${suite_emulator} "${suite_program}"
        "--gtest_filter=${suite}.*")
      set_tests_properties("${suite_label}.${suite}" PROPERTIES LABELS "${suite_label}")
    endif()
  endif()
endforeach()
