# Build speed. Most of a translation unit's time here goes to parsing the
# same heavy headers (spdlog/fmt, jsoncpp, asio, Eigen, GoogleTest, pybind11)
# and instantiating the same templates, so sources are compiled in batches
# (one unit per batch, each source still named in its diagnostics). A batch
# of 32 holds most areas whole, so each parses those headers once.
option(TANDU_UNITY_BUILD "Compile each target's sources in batches" ON)
set(TANDU_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch of a unity build")
if(TANDU_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TANDU_UNITY_BATCH_SIZE})
endif()
# The linker the compiler driver runs (-fuse-ld=<name>), empty for its
# default. The scripts' native trees name lld: it links much faster than GNU
# ld, most of all the test programs under the sanitizers. The Windows cross
# build names it too: its GCC ignores -fuse-ld, and clang's driver links for
# it instead (mingw-link-rules.cmake).
set(TANDU_LINKER "" CACHE STRING "Linker for the compiler driver to run (-fuse-ld=), empty for its default")
if(TANDU_LINKER)
  add_link_options(-fuse-ld=${TANDU_LINKER})
endif()
# __FILE__ names a source from the top of the tree, the same in every
# checkout, so a compiler cache serves a checkout in another folder (GoogleTest
# and the model's log records expand it).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()
if(TANDU_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A batch includes its sources, so GCC takes a source's own file-local types
  # for ones declared in a header and warns wherever a template uses them.
  add_compile_options(-Wno-subobject-linkage)
endif()

# tandu_build_quick_under_sanitizers(<target>): a target whose code mostly
# waits (a test program, the simulated controller's protocol, the Python
# module that the sanitizer stage loads, the library's areas that wait on
# sockets, queues and deadlines) compiles at -O0 in the sanitizer builds. The
# instrumentation and its checks are the same; the optimiser working through
# them is most of such a target's compile time. Numeric code keeps the
# tree's optimisation, which its tests' long computations need (the library's
# COMPUTES areas, the simulated arm's kinematics).
function(tandu_build_quick_under_sanitizers target)
  if(TANDU_SANITIZE OR TANDU_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()
