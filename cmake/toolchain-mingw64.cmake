# Cross-building for Windows x64 with Debian's mingw-w64 (posix threads):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake ...
# TANDU_WINDOWS_PREFIX names the folder holding the Windows builds of the
# dependencies (scripts/build-windows makes it); only that folder, the
# mingw-w64 sysroot and the folders CMAKE_PREFIX_PATH names are searched,
# never the host's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TANDU_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TANDU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TANDU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TANDU_MINGW_TRIPLE}-windres)
# With TANDU_LINKER=lld, the programs are linked by LLVM's linker.
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/mingw-link-rules.cmake)

if(NOT DEFINED TANDU_WINDOWS_PREFIX AND DEFINED ENV{TANDU_WINDOWS_PREFIX})
  set(TANDU_WINDOWS_PREFIX $ENV{TANDU_WINDOWS_PREFIX})
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TANDU_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TANDU_MINGW_TRIPLE} ${TANDU_WINDOWS_PREFIX})
# The folders CMAKE_PREFIX_PATH names (an installed tanduSDK, say) are roots
# too: a prefix under a root is searched as it stands, where packages would
# otherwise be looked for only below the roots above.
set(tandu_prefix_path ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" tandu_env_prefix_path "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND tandu_prefix_path ${tandu_env_prefix_path})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${tandu_prefix_path})
unset(tandu_prefix_path)
unset(tandu_env_prefix_path)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later: the socket and hashing calls the platform layer uses.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)

# Test programs run under Wine (Debian's wine64 keeps it out of PATH).
find_program(TANDU_WINE64 wine64 HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TANDU_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TANDU_WINE64})
endif()
