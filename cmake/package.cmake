# The downloads that `cpack` makes from the install rules: in the Win32 tree a
# ZIP for Windows users, in the optimised POSIX tree a Debian package. Both
# also hold the README, the tools' manual and the example scripts, beside the
# programs and the header.

if(KEEPVAULT_FUZZ OR KEEPVAULT_PLUGIN_ONLY OR NOT KEEPVAULT_BUILD_TOOLS)
  return()
endif()
# A sanitized or unoptimised build is none to hand out.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR KEEPVAULT_SANITIZE)
  return()
endif()

install(FILES README.md RENAME README${keepvault_doc_suffix} DESTINATION ${keepvault_doc_dir} COMPONENT tools)
install(FILES tools/README.md RENAME tools${keepvault_doc_suffix} DESTINATION ${keepvault_doc_dir} COMPONENT tools)
install(FILES docs/hosts.md RENAME hosts${keepvault_doc_suffix} DESTINATION ${keepvault_doc_dir} COMPONENT tools)
file(GLOB example_scripts ${PROJECT_SOURCE_DIR}/tools/examples/*.kvs)
install(FILES ${example_scripts} DESTINATION ${keepvault_doc_dir}/examples COMPONENT tools)

set(CPACK_PACKAGE_NAME keepvault)
set(CPACK_PACKAGE_VENDOR "Keepvault")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A bank of sixteen values for a circuit-simulation host, and its tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(KEEPVAULT_WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Keepvault-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # One download: the DLL, the tools, the header and the documents.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Keepvault maintainers")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${keepvault_package_prefix})
endif()
include(CPack)
