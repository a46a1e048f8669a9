# Installing Vextrell as a desktop program (cmake --install build --prefix P)
# and packaging it as a .deb (cpack -G DEB, or the "package" target).
#
# The layout is fixed to bin/ and share/ of one prefix instead of following
# GNUInstallDirs: the program finds its help file at ../share/vextrell beside
# its own executable, so the two folders must never be moved apart.
# The help file's own rule stays in src/platform/win, next to the rule that
# copies it into the build tree for the same look-up.

set(VEXTRELL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VEXTRELL_ICON_DIR ${PROJECT_SOURCE_DIR}/resources/icons)

# The manual pages and the metainfo carry the release's version and date.
set(VEXTRELL_PACKAGING_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)
foreach(file vextrell.1 vextrell-net.1 net.halvorn.Vextrell.metainfo.xml)
  configure_file(${VEXTRELL_PACKAGING_DIR}/${file}.in ${VEXTRELL_PACKAGING_BUILD_DIR}/${file} @ONLY)
endforeach()

# Only the program and its network tool; tests, benchmarks and the e2e helper
# programs stay in the build tree.
install(TARGETS vextrell vextrell-net RUNTIME DESTINATION bin)

# The icon for menus and launchers, in the hicolor theme every desktop falls
# back to. (The window and tray images are compiled into the program.)
install(FILES ${VEXTRELL_ICON_DIR}/vextrell.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 22 32 48 64 128 256)
  install(FILES ${VEXTRELL_ICON_DIR}/vextrell-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME vextrell.png)
endforeach()

install(FILES ${VEXTRELL_PACKAGING_DIR}/vextrell.desktop DESTINATION share/applications)
install(FILES ${VEXTRELL_PACKAGING_BUILD_DIR}/net.halvorn.Vextrell.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VEXTRELL_PACKAGING_BUILD_DIR}/vextrell.1 ${VEXTRELL_PACKAGING_BUILD_DIR}/vextrell-net.1
  DESTINATION share/man/man1)
# Starting at login is the user's choice: the entry is shipped for copying
# into ~/.config/autostart, never installed into the system autostart folder.
install(FILES ${VEXTRELL_PACKAGING_DIR}/vextrell-autostart.desktop
  DESTINATION share/vextrell/autostart RENAME vextrell.desktop)
install(FILES ${VEXTRELL_PACKAGING_DIR}/copyright ${VEXTRELL_PACKAGING_DIR}/changelog
  DESTINATION share/doc/vextrell)

# ---- the Debian package -------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vextrell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvorn")
if(NOT VEXTRELL_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+>$")
  message(FATAL_ERROR "VEXTRELL_MAINTAINER \"${VEXTRELL_MAINTAINER}\" is not \"Name <user@host.domain>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${VEXTRELL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NetWare connection monitor for the notification area")
set(CPACK_PACKAGE_DESCRIPTION
"Vextrell watches the workstation's connections to NetWare file servers from
the notification area. Its window lists the connected servers with the
primary connection marked, shows who is logged in on a server, logs the
workstation off the selected servers (never the protected home servers),
reports on a connection, and composes, saves and runs short server scripts
on a chosen set of servers, logging every step.

Vextrell brings its own simulated network; vextrell-net watches and changes
it while the program runs.")
set(CPACK_STRIP_FILES ON)
# The staging script also drops the sections that Debian's own packages go
# without (the compiler's .comment, the bare .note), with this strip.
set(CPACK_VEXTRELL_STRIP "${CMAKE_STRIP}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the Qt and X libraries the executables link; the SVG
# plugins that draw the script and result windows' button icons are loaded at
# run time, so their package is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Qt's wayland platform plugin, loaded at run time too: without it the program
# cannot start in a Wayland session that offers no X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The package installs into /usr, and Debian wants its manual pages and
# changelog compressed (a plain install keeps them as they are): both are set
# for the DEB generator alone, so the source package stays a plain tree.
set(CPACK_PROJECT_CONFIG_FILE ${VEXTRELL_PACKAGING_DIR}/cpack-options.cmake)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
