# mulcon_add_tier_test(<tier> <name> [SOURCES ...] [LIBRARIES ...] [DEFINITIONS ...] [DEPENDS ...]
#                      [TIMEOUT seconds] [GROUPS <label> <gtest filter> ...]
#                      [SEED_SHARDS <gtest filter> <count> <seed variable> <cases variable> <cases>])
# One GoogleTest executable <name> (from <name>.cpp unless SOURCES says otherwise), registered with
# ctest as <tier>.<name>.
#
# A long executable runs as several ctest entries, so that parallel ctest jobs share it: each GROUPS
# filter is the entry <tier>.<name>.<label>; SEED_SHARDS runs one seeded random test as <count>
# entries <tier>.<name>.seed<k>, seeds 1 to <count> with <cases>/<count> cases each (the variables
# are the test's environment settings). <tier>.<name> runs all the tests no filter names, so none
# is lost. The split entries have a COST, so that ctest starts them first also in a fresh build
# tree, before it has timings of its own.
#
# Compiling the test sources was most of the build's time, much of it spent parsing gtest.h and
# writing full debug information. So every test executable reuses one precompiled GoogleTest header,
# and tests carry line tables only (-g1: backtraces and breakpoints by line, no local variables).
# With libstdc++ coming from a precompiled header GCC 12 no longer treats its inlined string code
# as a system header's and reports its known false positives on string concatenation
# (-Warray-bounds, -Wstringop-overflow), so the tests build without those two warnings.
# The test code itself is optimised for compile time (-Og: 40 % less than -O2 on the gtest
# macros); the code under test comes from the libraries, built as the simulator is.
set(MULCON_TEST_FLAGS ${MULCON_WARNINGS} -Wno-array-bounds -Wno-stringop-overflow -ffp-contract=off -g1 -Og)

function(mulcon_add_test_pch)
  if(TARGET mulcon_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/mulcon_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Builds the test executables' precompiled header.\n")
  endif()
  add_library(mulcon_test_pch OBJECT ${source})
  target_compile_options(mulcon_test_pch PRIVATE ${MULCON_TEST_FLAGS})
  target_link_libraries(mulcon_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(mulcon_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

function(mulcon_add_tier_test tier name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;GROUPS;SEED_SHARDS" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  mulcon_add_test_pch()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MULCON_TEST_FLAGS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM mulcon_test_pch)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(entries ${tier}.${name})
  set(named)
  while(ARG_GROUPS)
    list(POP_FRONT ARG_GROUPS label filter)
    add_test(NAME ${tier}.${name}.${label} COMMAND ${name} --gtest_filter=${filter})
    list(APPEND entries ${tier}.${name}.${label})
    list(APPEND named ${filter})
  endwhile()
  if(ARG_SEED_SHARDS)
    list(POP_FRONT ARG_SEED_SHARDS filter count seed_variable cases_variable cases)
    math(EXPR shard_cases "${cases} / ${count}")
    foreach(seed RANGE 1 ${count})
      add_test(NAME ${tier}.${name}.seed${seed} COMMAND ${name} --gtest_filter=${filter})
      set_tests_properties(${tier}.${name}.seed${seed} PROPERTIES
          ENVIRONMENT "${seed_variable}=${seed};${cases_variable}=${shard_cases}")
      list(APPEND entries ${tier}.${name}.seed${seed})
    endforeach()
    list(APPEND named ${filter})
  endif()
  if(named)
    list(JOIN named ":" excluded)
    add_test(NAME ${tier}.${name} COMMAND ${name} --gtest_filter=-${excluded})
  else()
    add_test(NAME ${tier}.${name} COMMAND ${name})
  endif()
  list(REMOVE_ITEM entries ${tier}.${name})
  if(entries)
    set_tests_properties(${entries} PROPERTIES COST 10)
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${tier}.${name} ${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
