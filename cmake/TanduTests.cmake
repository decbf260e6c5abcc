# One GoogleTest executable per test directory, linked against the library
# areas it exercises (and the simulated controller where it needs one):
#   tandu_add_test_dir(<name> <dir> [AREAS area...] [LINK target...] [LOCK resource])
# LOCK keeps the directory's tests from running beside each other under
# ctest -j (they bind one fixed local port).
find_package(GTest REQUIRED)
include(GoogleTest)

function(tandu_add_test_dir name dir)
  cmake_parse_arguments(T "" "LOCK" "AREAS;LINK" ${ARGN})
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
  # all_tests: every test program, for build trees that run only the tests.
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
  endif()
  add_dependencies(all_tests ${target})
  list(TRANSFORM T_AREAS PREPEND tandu_)
  target_link_libraries(${target} PRIVATE ${T_AREAS} ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${dir}/..)
  # __FILE__ may be relative (ccache base_dir); tests that read sources use this.
  target_compile_definitions(${target} PRIVATE TANDU_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The label (the directory's name) lets a build tree that holds only some
  # test programs run just theirs: ctest -L '^(network|udp)$'.
  # The properties reach set_tests_properties as a flat list: a value holding
  # a ';' would shift every pair after it, so sanitizer options come from the
  # environment of the script that runs the tests.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 LABELS ${name} ${lock})
endfunction()
