# Runs at install time, with the final CMAKE_INSTALL_PREFIX: installs the
# default INI file and the systemd units with that prefix's paths in them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etcdir "/etc")
else()
  set(etcdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(confdir "${etcdir}/glidran")
set(GLIDRAN_CONFDIR "${confdir}")
set(GLIDRAN_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${GLIDRAN_BINDIR}")
set(GLIDRAN_FULL_PEXDIR "${CMAKE_INSTALL_PREFIX}/${GLIDRAN_PEXDIR}")

file(INSTALL "${GLIDRAN_SOURCE_DIR}/samples/glidran.ini" DESTINATION "${confdir}")
file(INSTALL "${GLIDRAN_SOURCE_DIR}/packaging/logrotate" DESTINATION "${etcdir}/logrotate.d"
     RENAME glidran PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(staged "${GLIDRAN_BINARY_DIR}/systemd-units")
file(MAKE_DIRECTORY "${staged}")
foreach(unit glidran.socket glidran-ssh.socket glidran-web.socket glidran.service glidran-index.path glidran-index.service)
  file(READ "${GLIDRAN_SOURCE_DIR}/systemd/${unit}.in" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${staged}/${unit}" "${text}")
  file(INSTALL "${staged}/${unit}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# The sysop's console, with this prefix's pbhost.
file(READ "${GLIDRAN_SOURCE_DIR}/host/pbhost/server/control/glidran-sysop.in" text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${staged}/glidran-sysop" "${text}")
file(INSTALL "${staged}/glidran-sysop" DESTINATION "${CMAKE_INSTALL_PREFIX}/${GLIDRAN_BINDIR}"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
