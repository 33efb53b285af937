# Install-time step: the two fixed paths outside the prefix. The "Run at Boot"
# link names /opt/bin/marvot, and sessions look for autostart entries in
# /etc/xdg/autostart. Both become symbolic links into the prefix when the
# install may write there (DESTDIR applies, as for every other file); an install
# that may not, such as a user's into a folder of their own, still completes
# and says once what is missing. (The Debian package does it otherwise: its
# maintainer scripts make /opt/bin/marvot, and the entry is a configuration
# file there; see packaging/.) A link suits an install from source: there is
# one copy of the entry, which follows the prefix, and uninstalling takes it.
include("${CMAKE_CURRENT_LIST_DIR}/prefixed.cmake")

prefixed(bin "${BRISVEL_BINDIR}")
prefixed(data "${BRISVEL_DATADIR}")
set(links
  "/opt/bin/marvot" "${bin}/marvot"
  "/etc/xdg/autostart/brisvel-startup.desktop" "${data}/brisvel/autostart/brisvel-startup.desktop")

set(missing "")
set(folders "")
while(links)
  list(POP_FRONT links link target)
  set(placed "$ENV{DESTDIR}${link}")
  get_filename_component(folder "${placed}" DIRECTORY)
  execute_process(COMMAND mkdir -p "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  set(result 1)
  if(NOT failed)
    # Replaces what an earlier install left there, such as the program itself.
    execute_process(COMMAND rm -f "${placed}" OUTPUT_QUIET ERROR_QUIET)
    file(CREATE_LINK "${target}" "${placed}" RESULT result SYMBOLIC)
  endif()
  if(result EQUAL 0)
    message(STATUS "Installing: ${placed} -> ${target}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
  else()
    # A stock system has neither /opt/bin nor always /etc/xdg/autostart, and
    # ln makes no folders.
    get_filename_component(folder "${link}" DIRECTORY)
    list(APPEND folders "${folder}")
    string(APPEND missing "  ln -sfn ${target} ${link}\n")
  endif()
endwhile()

if(missing)
  list(JOIN folders " " folders)
  message(NOTICE "Run at Boot needs /opt/bin/marvot and the session-wide autostart entry, "
                 "which this install may not write. As root:\n"
                 "  mkdir -p ${folders}\n${missing}")
endif()
