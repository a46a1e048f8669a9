# Read by cpack for each generator it runs. The Debian package installs into
# /usr and gets its programs trimmed and its manual pages and changelog
# compressed; the source package is the tree as it stands, under no prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb-staging.cmake")
endif()
