# Install-time step: writes the session-wide autostart entry for this prefix,
# straight to its place (the build tree may belong to someone else).
include("${CMAKE_CURRENT_LIST_DIR}/prefixed.cmake")

prefixed(libexec "${BRISVEL_LIBEXECDIR}")
prefixed(data "${BRISVEL_DATADIR}")
file(READ "${BRISVEL_ENTRY_TEMPLATE}" entry)
string(REPLACE "@STARTUP_PROGRAM@" "${libexec}/brisvel/brisvel-startup" entry "${entry}")
set(installed "${data}/brisvel/autostart/brisvel-startup.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${installed}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${data}/brisvel/autostart")
file(WRITE "$ENV{DESTDIR}${installed}" "${entry}")
file(CHMOD "$ENV{DESTDIR}${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
