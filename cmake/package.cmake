# `make package`: a Debian package of everything install.cmake installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glidran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Glidran developers")
set(CPACK_PACKAGE_CONTACT "Glidran developers <glidran@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "message scroller for a multi-node BBS, with a telnet node server")
set(CPACK_PACKAGE_DESCRIPTION
    "Glidran slides short messages (tips, quotes, announcements) through one row\n"
    "of a caller's screen while the caller looks at a menu prompt, and shows\n"
    "the events that the other nodes of a multi-node bulletin-board system\n"
    "leave in a shared folder: messages between users, log-ons, log-offs and\n"
    "requests to hang a node up.\n"
    "\n"
    "The package holds glxidx, which indexes the message library (plain CP437\n"
    "text, one message per line), the scroller as a plug-in module, and\n"
    "pbhost, a small BBS host that serves telnet callers on every node, with\n"
    "systemd units that start it by socket activation as the user glidran.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser for the system user; runuser (util-linux) and the systemd helpers
# are essential.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "telnet")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# Installed as the package has it: under /usr, the INI file in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

include(CPack)
