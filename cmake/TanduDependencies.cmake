# Every dependency comes from Debian's packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(orocos_kdl REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Linux digests with OpenSSL; Windows has its own hashing (src/platform).
if(NOT WIN32)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
# Windows: the log files are opened by their wide-character names (the
# library's file names are UTF-8 there). A compiled spdlog must have been
# built so too (vcpkg: spdlog[wchar]); a mismatch fails to link.
if(WIN32)
  set_property(TARGET spdlog::spdlog APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPDLOG_WCHAR_FILENAMES)
endif()

# Debian ships orocos-kdl without an imported target; wrap it in one.
if(NOT TARGET tandu::kdl)
  find_library(TANDU_KDL_LIBRARY NAMES orocos-kdl REQUIRED)
  find_path(TANDU_KDL_INCLUDE_DIR kdl/chain.hpp REQUIRED)
  add_library(tandu::kdl INTERFACE IMPORTED)
  target_link_libraries(tandu::kdl INTERFACE ${TANDU_KDL_LIBRARY} Eigen3::Eigen)
  target_include_directories(tandu::kdl INTERFACE ${TANDU_KDL_INCLUDE_DIR})
endif()

# Standalone asio; its own code is compiled once, in the library's tree
# (src/CMakeLists.txt: tandu::asio).
find_path(TANDU_ASIO_INCLUDE_DIR asio.hpp REQUIRED)
