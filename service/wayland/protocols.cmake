# The Wayland protocol code the service and the benchmarks speak, made by wayland-scanner
# into the build tree. The wlr protocols are in no Wayland development package here;
# a package of protocol sources carries their definitions, read where it installs them.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

file(GLOB _wlr_dirs LIST_DIRECTORIES true
     /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
list(SORT _wlr_dirs)
list(REVERSE _wlr_dirs)
list(GET _wlr_dirs 0 _wlr_default)
set(WLR_PROTOCOLS_DIR "${_wlr_default}"
    CACHE PATH "Where wlr-layer-shell-unstable-v1.xml and wlr-screencopy-unstable-v1.xml are")
if(NOT EXISTS "${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml")
  message(FATAL_ERROR "No wlr protocol definitions in \"${WLR_PROTOCOLS_DIR}\": "
                      "scripts/install-deps installs them, or set WLR_PROTOCOLS_DIR")
endif()

# ext-workspace-v1 came with wayland-protocols 1.39; older releases build the copy kept in
# protocols/ (the same definition, under its own licence, which the file carries).
if(WAYLAND_PROTOCOLS_VERSION VERSION_GREATER_EQUAL 1.39)
  set(_ext_workspace_xml ${WAYLAND_PROTOCOLS_DIR}/staging/ext-workspace/ext-workspace-v1.xml)
else()
  set(_ext_workspace_xml ${CMAKE_CURRENT_LIST_DIR}/protocols/ext-workspace-v1.xml)
endif()

set(_protocol_out ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${_protocol_out})
set(_protocol_sources)
foreach(xml
        ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
        ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
        ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml
        ${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml
        ${_ext_workspace_xml}
        ${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml
        ${WLR_PROTOCOLS_DIR}/wlr-screencopy-unstable-v1.xml)
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${_protocol_out}/${name}-client-protocol.h ${_protocol_out}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${_protocol_out}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${_protocol_out}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND _protocol_sources ${_protocol_out}/${name}-client-protocol.h
       ${_protocol_out}/${name}-protocol.c)
endforeach()

# Client code of xdg-shell, xdg-output, viewporter, fractional-scale, ext-workspace,
# wlr-layer-shell and wlr-screencopy; include "wlr-layer-shell-unstable-v1-client-protocol.h"
# and so on. The layer-shell header names
# an argument "namespace": C++ includes it with that word defined to another.
add_library(wlr_protocols STATIC ${_protocol_sources})
target_include_directories(wlr_protocols SYSTEM PUBLIC ${_protocol_out})
target_link_libraries(wlr_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
set_target_properties(wlr_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The compositor's side of ext-workspace, for the tests' own small compositor: the
# interface tables are wlr_protocols' (they are the same on both sides).
add_custom_command(
  OUTPUT ${_protocol_out}/ext-workspace-v1-server-protocol.h
  COMMAND ${WAYLAND_SCANNER} server-header ${_ext_workspace_xml}
          ${_protocol_out}/ext-workspace-v1-server-protocol.h
  DEPENDS ${_ext_workspace_xml}
  VERBATIM)
add_custom_target(ext_workspace_server_header
                  DEPENDS ${_protocol_out}/ext-workspace-v1-server-protocol.h)
