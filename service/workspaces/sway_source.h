#pragma once

#include <string>

#include "service/workspaces/workspace_source.h"

// Workspaces over the i3 IPC, as sway (and i3 itself) serve it.
namespace marvot::workspaces {

// What the IPC at socketPath shows now: one GET_WORKSPACES on a connection of its own.
bool queryVisible(const std::string& socketPath, Visible& visible, std::string& error);

// A source that subscribes to workspace and output events on one connection and asks
// GET_WORKSPACES on another.
bool openIpcSource(const std::string& socketPath, WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
