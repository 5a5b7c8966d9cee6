# Where the downloads put the documents (cmake/package.cmake), and so the
# manual's place that the tools' --help gives: in the Windows ZIP a doc
# folder beside bin, of .txt files that Windows opens; in the Debian package
# the distribution's place.
set(keepvault_package_prefix /usr)
if(KEEPVAULT_WIN32)
  set(keepvault_doc_dir doc)
  set(keepvault_doc_suffix .txt)
  # As a C string: the backslash doubled.
  set(keepvault_tools_manual "doc\\\\tools.txt in the Keepvault folder")
else()
  set(keepvault_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/keepvault)
  set(keepvault_doc_suffix .md)
  set(keepvault_tools_manual "${keepvault_package_prefix}/${keepvault_doc_dir}/tools.md")
endif()
