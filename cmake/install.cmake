# Where a sysop finds Glidran once installed (GNU folders under the prefix):
#   bin/glxidx, bin/pbhost, bin/glidran-sysop   lib/glidran/glidran.pex
#   lib/glidran/pbhost-ssh.so, pbhost's SSH transport
#   share/glidran/ the samples      share/man/ the manual pages
#   share/doc/glidran/ the terms    lib/systemd/system/ the units
#   etc/glidran/glidran.ini, etc/logrotate.d/glidran (in /etc when the prefix is /usr)
#   share/doc/glidran/examples/ the runit and sysvinit recipes
include(GNUInstallDirs)

set(GLIDRAN_PEX_INSTALL_DIR "lib/glidran" CACHE STRING "Folder of the PEX module, under the prefix")

install(TARGETS glxidx pbhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS glidran_pex pbhost_ssh LIBRARY DESTINATION ${GLIDRAN_PEX_INSTALL_DIR})
# Installed, pbhost finds its SSH module there.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/host/pbhost/caller/ssh/ssh_module_loader.cpp
             DIRECTORY ${CMAKE_SOURCE_DIR}/host/pbhost APPEND PROPERTY
             COMPILE_DEFINITIONS GLIDRAN_SSH_MODULE_DIR="${CMAKE_INSTALL_PREFIX}/${GLIDRAN_PEX_INSTALL_DIR}")
install(FILES samples/glidran.gld samples/glidran.ini samples/HANGUP.ASC
        DESTINATION ${CMAKE_INSTALL_DATADIR}/glidran)
# The web terminal page, built with its xterm.js (web/).
install(FILES ${GLIDRAN_WEB_DIR}/index.html DESTINATION ${CMAKE_INSTALL_DATADIR}/glidran/web)

# Manual pages, the README and the package's change log go out compressed, as Debian
# keeps them (gzip -n: no time stamp, the same bytes every build).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(glidran_compressed)
foreach(source man/glxidx.1 man/pbhost.1 man/glidran-sysop.1 man/glidran.5 packaging/changelog.Debian README.md)
  get_filename_component(name ${source} NAME)
  set(out ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND glidran_compressed ${out})
endforeach()
add_custom_target(glidran_compressed_docs ALL DEPENDS ${glidran_compressed})
install(FILES ${CMAKE_BINARY_DIR}/compressed/glxidx.1.gz ${CMAKE_BINARY_DIR}/compressed/pbhost.1.gz
              ${CMAKE_BINARY_DIR}/compressed/glidran-sysop.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/glidran.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/compressed/changelog.Debian.gz
              ${CMAKE_BINARY_DIR}/compressed/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY packaging/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# The INI file and the units name paths of the prefix given at install
# time (cmake --install --prefix), so they are written then.
install(CODE "
  set(GLIDRAN_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(GLIDRAN_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
  set(GLIDRAN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(GLIDRAN_PEXDIR \"${GLIDRAN_PEX_INSTALL_DIR}\")
")
install(SCRIPT cmake/install_prefixed.cmake)
