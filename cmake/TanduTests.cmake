# One GoogleTest executable per test directory, linked against the library
# areas it exercises (and the simulated controller where it needs one):
#   tandu_add_test_dir(<name> <dir> [AREAS area...] [LINK target...] [LOCK resource]
#                      [BATCH sources])
# LOCK keeps the directory's tests from running beside each other under
# ctest -j (they bind one fixed local port). BATCH compiles the program's
# sources in smaller batches than the library's: a program whose sources each
# take long would otherwise be one unit that the rest of a build waits for.
#
# TANDU_TEST_SHARDS=0 (the default) makes each GoogleTest case a ctest test of
# its own (ctest -R picks cases); N > 0 runs each program as N ctest tests,
# GoogleTest's shards, each case once in one of them (what CI runs), where
# GTEST_FILTER, which ctest hands to every shard, picks cases.
set(TANDU_TEST_SHARDS 0 CACHE STRING "ctest tests per test program; 0: one per GoogleTest case")
find_package(GTest REQUIRED)
include(GoogleTest)

function(tandu_add_test_dir name dir)
  cmake_parse_arguments(T "" "LOCK;BATCH" "AREAS;LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  foreach(area IN LISTS T_AREAS)
    if(NOT TARGET tandu_${area})
      return()
    endif()
  endforeach()
  set(lock "")
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  if(T_BATCH)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${T_BATCH})
  endif()
  # all_tests: every test program, for build trees that run only the tests.
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
  endif()
  add_dependencies(all_tests ${target})
  list(TRANSFORM T_AREAS PREPEND tandu_)
  target_link_libraries(${target} PRIVATE ${T_AREAS} ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  # The code under test is the areas' objects, built with the configuration's
  # optimisation; the test programs' own code (GoogleTest's and GoogleMock's
  # templates, tables of cases) gains nothing from optimising and compiles
  # several times faster without.
  if(TANDU_SANITIZE OR TANDU_TSAN)
    tandu_build_quick_under_sanitizers(${target})
  elseif(WIN32)
    # A batch's object at -O0 holds more sections than a Windows object file
    # can; -Og is the quickest level that fits, quicker than -O1.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Og>)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
  endif()
  target_include_directories(${target} PRIVATE ${dir}/..)
  # Tests that read committed sources find them through the environment: a
  # path compiled in would differ per checkout and defeat the compiler cache.
  set(source_dir_env TANDU_SOURCE_DIR=${PROJECT_SOURCE_DIR})
  # The label (the directory's name) lets a build tree that holds only some
  # test programs run just theirs: ctest -L '^(network|udp)$'.
  # The properties reach set_tests_properties as a flat list: a value holding
  # a ';' would shift every pair after it, so sanitizer options come from the
  # environment of the script that runs the tests.
  if(TANDU_TEST_SHARDS GREATER 0)
    # A few processes per program: each case's own process costs a program
    # start and, under the sanitizers, their set-up and leak scan at exit,
    # several times the work of most cases.
    math(EXPR last "${TANDU_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}/${shard} COMMAND ${target})
      set_property(TEST ${target}/${shard} PROPERTY ENVIRONMENT
        GTEST_TOTAL_SHARDS=${TANDU_TEST_SHARDS} GTEST_SHARD_INDEX=${shard} ${source_dir_env})
      set_tests_properties(${target}/${shard} PROPERTIES TIMEOUT 900 LABELS ${name} ${lock})
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 120 LABELS ${name} ${lock} ENVIRONMENT ${source_dir_env})
  endif()
endfunction()

# tandu_pass_program_path(<tests> <definition> <program target>): the path of
# a program that the test program <tests> starts, as the macro <definition>
# in each of its sources. The path differs per checkout, and a unit holding it
# misses the compiler cache in every other checkout: it is compiled into a
# unit of its own that holds nothing else, and the macro names the string
# there, through a header that every unit of <tests> includes first and that
# is the same in every checkout. The test sources stay in their program's
# batches: kept apart, each one would parse GoogleTest and the fixtures'
# headers again, in every build tree.
function(tandu_pass_program_path tests definition program)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${tests}_programs)
  string(TOLOWER ${definition} variable)
  file(WRITE ${dir}/${definition}.h.new
    "// Made by CMake (tandu_pass_program_path): the path of ${program}, which the tests start.\n"
    "#pragma once\n"
    "namespace tandu_test_programs {\nextern const char ${variable}[];\n}\n"
    "#define ${definition} ::tandu_test_programs::${variable}\n")
  # Rewritten only when it changes: a new header would build the whole program again.
  file(COPY_FILE ${dir}/${definition}.h.new ${dir}/${definition}.h ONLY_IF_DIFFERENT)
  file(REMOVE ${dir}/${definition}.h.new)
  string(CONCAT source "// Made by CMake (tandu_pass_program_path).\n#include \"${definition}.h\"\n"
    "namespace tandu_test_programs {\nconst char ${variable}[] = \"$<TARGET_FILE:${program}>\";\n}\n")
  file(GENERATE OUTPUT ${dir}/${definition}.cpp CONTENT "${source}")
  target_sources(${tests} PRIVATE ${dir}/${definition}.cpp)
  set_source_files_properties(${dir}/${definition}.cpp TARGET_DIRECTORY ${tests} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
  # Found through the include path, named by the header's name alone: the
  # command line, and with it the compiler cache's key, is that of any checkout.
  target_include_directories(${tests} PRIVATE ${dir})
  target_compile_options(${tests} PRIVATE "SHELL:-include ${definition}.h")
  add_dependencies(${tests} ${program})
endfunction()

# tandu_add_test_program(<tests> <program> <program source> <definition>
#   LINK <libraries...>): a program that a test source of the test program
# <tests> starts, built before <tests> and its path passed as <definition>
# (tandu_pass_program_path).
function(tandu_add_test_program tests program program_source definition)
  cmake_parse_arguments(P "" "" "LINK" ${ARGN})
  add_executable(${program} ${program_source})
  target_link_libraries(${program} PRIVATE ${P_LINK})
  tandu_pass_program_path(${tests} ${definition} ${program})
endfunction()
