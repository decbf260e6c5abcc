include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TANDU_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tanduSDK)

install(TARGETS tanduSDK EXPORT tanduSDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_BINARY_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tanduSDKTargets NAMESPACE tanduSDK:: DESTINATION ${TANDU_CONFIG_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tanduSDKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tanduSDKConfig.cmake
  INSTALL_DESTINATION ${TANDU_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tanduSDKConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tanduSDKConfig.cmake
  ${PROJECT_BINARY_DIR}/tanduSDKConfigVersion.cmake
  DESTINATION ${TANDU_CONFIG_DIR})

# The build tree is a package too: -DtanduSDK_DIR=<build dir>.
export(EXPORT tanduSDKTargets NAMESPACE tanduSDK::
  FILE ${PROJECT_BINARY_DIR}/tanduSDKTargets.cmake)
