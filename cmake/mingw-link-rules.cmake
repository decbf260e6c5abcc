# How the Windows cross build links, with TANDU_LINKER=lld (the toolchain
# file names this file as its C++ rules' override). mingw-w64's GCC runs the
# GNU linker it was built with, whatever -fuse-ld names, and that linker is
# many times slower than LLVM's on the test programs. Clang's driver for the
# same target runs LLVM's linker on GCC's objects with GCC's runtime
# libraries: the executables, the DLL and the modules are linked through it,
# and everything is still compiled by GCC.
if(TANDU_LINKER STREQUAL "lld")
  find_program(TANDU_MINGW_LINK_DRIVER NAMES clang++-14 clang++ REQUIRED)
  # Where GCC keeps its runtime libraries (libgcc, libstdc++), which clang
  # does not look for by itself.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE tandu_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(tandu_gcc_lib_dir "${tandu_libgcc}" DIRECTORY)
  set(tandu_link_driver "${TANDU_MINGW_LINK_DRIVER} --target=${TANDU_MINGW_TRIPLE} -fuse-ld=lld -L${tandu_gcc_lib_dir}")
  foreach(rule CREATE_SHARED_MODULE CREATE_SHARED_LIBRARY LINK_EXECUTABLE)
    string(REPLACE "<CMAKE_CXX_COMPILER>" "${tandu_link_driver}" CMAKE_CXX_${rule} "${CMAKE_CXX_${rule}}")
    # GCC's driver of the posix thread model links winpthreads by itself.
    string(APPEND CMAKE_CXX_${rule} " -lpthread")
  endforeach()
  unset(tandu_libgcc)
  unset(tandu_gcc_lib_dir)
  unset(tandu_link_driver)
endif()
