# Flags for everything this project compiles (library, tests, tools).
add_compile_options(-Wall -Wextra)

if(TANDU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # Under AddressSanitizer Eigen falls back to its own offset allocations,
  # while the distribution's KDL (built without it) frees Eigen storage with
  # plain free(): keep glibc's already-aligned malloc path on both sides.
  add_compile_definitions(EIGEN_MALLOC_ALREADY_ALIGNED=1)
  # What tests and benchmarks test to know the sanitizer is there: GCC and
  # clang 14 do not name it alike (__SANITIZE_ADDRESS__ is GCC's alone).
  add_compile_definitions(TANDU_ADDRESS_SANITIZER=1)
endif()
if(TANDU_TSAN)
  # asio's handler completion uses a fence, which GCC warns ThreadSanitizer
  # does not model; its queues hand handlers over under a mutex as well, so
  # the warning (hundreds of lines) tells nothing.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TANDU_THREAD_SANITIZER=1)
endif()

# tandu_refuse_exit_time_destructors(<target>): no object of the target's own
# sources has a destructor that the process's exit runs, since a program may
# end with exit() while its robots' threads live on and reach it
# (src/lifetime/exit_time_destructor.h names the reviewed few). Clang finds any; GCC
# has no such warning, and clang builds the sanitizer trees.
# asio's code (tandu_asio) is not the library's to change: what it registers
# for the exit is kept from it instead (src/CMakeLists.txt).
function(tandu_refuse_exit_time_destructors target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wexit-time-destructors -Werror=exit-time-destructors)
  endif()
endfunction()
