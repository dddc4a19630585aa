# SPDX-License-Identifier: MIT
# tavonet_add_test_groups(TARGET PREFIX prefix [COMMAND_PREFIX word...] [PROPERTIES name value...])
#
# A ctest test PREFIX + GROUP for every TEST, TEST_F and TEST_P group of the GoogleTest program
# TARGET, which runs that group's tests in one process (--gtest_filter=GROUP.*), behind the
# words of COMMAND_PREFIX when given, with the test properties PROPERTIES. The program lists its
# groups after each build (--gtest_list_tests; listing runs no test), so a new group runs
# without being named anywhere. For programs whose groups each run best as one process, in a
# network namespace of their own say; gtest_discover_tests makes a ctest test of every test.
set(tavonet_test_group_lister ${CMAKE_CURRENT_LIST_DIR}/TavoNETListTestGroups.cmake)

function(tavonet_add_test_groups target)
  cmake_parse_arguments(arg "" "PREFIX" "COMMAND_PREFIX;PROPERTIES" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # What the lister reads, with the program's path filled in by the generator.
  file(GENERATE OUTPUT ${base}_groups_args.cmake CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${arg_PREFIX}]==])
set(command_prefix [==[${arg_COMMAND_PREFIX}]==])
set(properties [==[${arg_PROPERTIES}]==])
set(output [==[${base}_groups.cmake]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D ARGS=${base}_groups_args.cmake -P ${tavonet_test_group_lister}
    BYPRODUCTS ${base}_groups.cmake
    VERBATIM)
  # ctest reads the tests the last build listed; a program not built (yet) adds none.
  file(WRITE ${base}_groups_include.cmake
       "if(EXISTS [==[${base}_groups.cmake]==])\n  include([==[${base}_groups.cmake]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_groups_include.cmake)
endfunction()

# tavonet_test_run_by_script(TARGET)
#
# The GoogleTest program TARGET is run by a script (a stage of scripts/test-hardening, say)
# rather than by ctest: its groups count as run for suite.EveryTestGroupRuns.
function(tavonet_test_run_by_script target)
  set_property(GLOBAL APPEND PROPERTY TAVONET_SCRIPT_RUN_TESTS ${target})
endfunction()
