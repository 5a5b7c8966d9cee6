# What `cmake --install` puts in place, under GNUInstallDirs' directories so
# that a distribution's packaging works unchanged, in three components that
# packages may split: runtime (the library), development (the header, the
# pkg-config file and the CMake package Keepvault::keepvault) and tools
# (kvhost, kvbank). The Win32 tree installs the DLL and the .exe tools.

if(KEEPVAULT_FUZZ OR KEEPVAULT_PLUGIN_ONLY)
  return()
endif()

install(DIRECTORY keepvault/include/keepvault DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(KEEPVAULT_BUILD_TOOLS)
  install(TARGETS kvhost kvbank RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

if(KEEPVAULT_WIN32)
  # A host loads the DLL by its path: no import library, no package files.
  install(FILES ${plugin_dll} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  return()
endif()

install(TARGETS keepvault EXPORT KeepvaultTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)

include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Keepvault)
install(EXPORT KeepvaultTargets NAMESPACE Keepvault:: DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/KeepvaultConfig.cmake.in ${PROJECT_BINARY_DIR}/package/KeepvaultConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# The soname's number is the major version: one major version, one ABI.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KeepvaultConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KeepvaultConfig.cmake
              ${PROJECT_BINARY_DIR}/package/KeepvaultConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so that an install
# with --prefix, or a tree moved after it, still holds together; absolute
# directories (given by a packager) are written as they are.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
  set(pc_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
  set(pc_includedir ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH pc_up /${pc_dir} /)
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/keepvault.pc.in ${PROJECT_BINARY_DIR}/package/keepvault.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/keepvault.pc DESTINATION ${pc_dir} COMPONENT development)
