# Included by orocos KDL's own project (scripts/windows-deps builds it for
# Windows in batches, CMAKE_UNITY_BUILD): one unit per source would parse
# Eigen again for each. These sources cannot share a batch with the others:
# they define helpers another source's header defines too, or include a
# header that has no include guard. Deferred to the end of KDL's top
# directory, once the library and its sources exist.
set(_tandu_kdl_alone utilities/svd_HH.cpp path_composite.cpp path_roundedcomposite.cpp trajectory.cpp)
list(TRANSFORM _tandu_kdl_alone PREPEND ${CMAKE_SOURCE_DIR}/src/)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL
  set_source_files_properties ${_tandu_kdl_alone} DIRECTORY ${CMAKE_SOURCE_DIR}/src
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
