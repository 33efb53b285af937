#pragma once

#include <string>
#include <vector>

#include "service/workspaces/workspace_source.h"

// Workspaces over the ext-workspace protocol, which labwc, sway 1.12 and later, niri,
// COSMIC, Hyprland and Jay all offer: groups of workspaces, each group shown on a set of
// outputs, one workspace of a group active at a time.
namespace marvot::workspaces {

// One workspace group as the compositor last described it.
struct WorkspaceGroup {
  std::vector<std::string> outputs;  // the names of the outputs it is shown on
  std::vector<size_t> workspaces;    // indices into the workspace list, in its order
};

struct GroupWorkspace {
  std::string name;
  bool active = false;
};

// What the groups show: desktop d is the d-th workspace the compositor announced, so
// desktops keep the compositor's order; each output shows its group's active workspace.
Visible visibleInGroups(const std::vector<WorkspaceGroup>& groups,
                        const std::vector<GroupWorkspace>& workspaces);

// A source on a connection of its own to the compositor WAYLAND_DISPLAY names; false with
// a message when it offers no ext_workspace_manager_v1.
bool openExtWorkspaceSource(WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
