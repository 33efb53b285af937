#include "service/workspaces/workspace_source.h"

#include <cstdlib>

#include "service/workspaces/ext_workspace_source.h"
#include "service/workspaces/hyprland_source.h"
#include "service/workspaces/sway_source.h"
#include "service/workspaces/wayfire_source.h"

namespace marvot::workspaces {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// A compositor's own IPC knows its numbering best; the shared protocol serves the rest,
// and a compositor whose IPC does not answer.
bool openWorkspaceSource(WorkspaceSource& source, std::string& error) {
  error.clear();
  std::string why;
  const std::string sway = variable("SWAYSOCK"), wayfire = variable("WAYFIRE_SOCKET");
  if (!sway.empty()) {
    if (openIpcSource(sway, source, why)) return true;
  } else if (!wayfire.empty()) {
    if (openWayfireSource(wayfire, source, why)) return true;
  } else if (!variable("HYPRLAND_INSTANCE_SIGNATURE").empty()) {
    if (openHyprlandSource(source, why)) return true;
  } else {
    why = "SWAYSOCK is not set";
  }
  if (variable("WAYLAND_DISPLAY").empty()) {
    error = "no workspace source (" + why + ")";
    return false;
  }
  std::string shared;
  if (openExtWorkspaceSource(source, shared)) {
    // The IPC the session named was not used: its owner learns why, once, although the
    // workspaces are followed all the same.
    if (!why.empty() && why != "SWAYSOCK is not set")
      error = "workspaces through ext-workspace (" + why + ")";
    return true;
  }
  error = "no workspace source (" + why + "; " + shared + ")";
  return false;
}

}  // namespace marvot::workspaces
