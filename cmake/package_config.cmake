# The CMake package another project finds with find_package(SelectionPlatform CONFIG): the
# layer's targets under the SelectionPlatform:: namespace, and the project's version.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(selection_platform_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/SelectionPlatform)
install(EXPORT SelectionPlatformTargets
        NAMESPACE SelectionPlatform::
        DESTINATION ${selection_platform_package_dir}
        COMPONENT Development)
if(TARGET platform_sqlite)
  set(SELECTION_PLATFORM_WITH_SQLITE TRUE)
else()
  set(SELECTION_PLATFORM_WITH_SQLITE FALSE)
endif()
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/SelectionPlatformConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/SelectionPlatformConfig.cmake
  INSTALL_DESTINATION ${selection_platform_package_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/SelectionPlatformConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SelectionPlatformConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/SelectionPlatformConfigVersion.cmake
        DESTINATION ${selection_platform_package_dir}
        COMPONENT Development)
