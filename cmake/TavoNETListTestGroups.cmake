# SPDX-License-Identifier: MIT
# Run after a GoogleTest program is built (cmake -P, by tavonet_add_test_groups): lists the
# program's test groups and writes the ctest file that adds one test per group. ARGS names the
# file that sets program, prefix, command_prefix, properties and output.
include(${ARGS})
execute_process(COMMAND ${program} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed TIMEOUT 60)
if(failed)
  message(FATAL_ERROR "${program} --gtest_list_tests failed: ${failed}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(tests "")
foreach(line IN LISTS lines)
  # A group's line starts at the margin and ends in "." (a typed group's with a comment after);
  # its tests' lines are indented.
  if(NOT line MATCHES "^([^ #]+)\\.( +#.*)?$")
    continue()
  endif()
  set(group ${CMAKE_MATCH_1})
  set(name "${prefix}${group}")
  string(APPEND tests "add_test([==[${name}]==]")
  foreach(word IN LISTS command_prefix)
    string(APPEND tests " [==[${word}]==]")
  endforeach()
  string(APPEND tests " [==[${program}]==] [==[--gtest_filter=${group}.*]==])\n")
  if(properties)
    string(APPEND tests "set_tests_properties([==[${name}]==] PROPERTIES")
    foreach(word IN LISTS properties)
      string(APPEND tests " [==[${word}]==]")
    endforeach()
    string(APPEND tests ")\n")
  endif()
endforeach()
if(tests STREQUAL "")
  message(FATAL_ERROR "${program} lists no test group")
endif()
file(WRITE ${output} "${tests}")
