#pragma once

#include <string>

#include "service/workspaces/workspace_source.h"

// Workspaces over wayfire's IPC, which its ipc plugin serves and its ipc-rules plugin
// fills: messages of a 32-bit length in the host's byte order (wayfire writes its own
// integer as it is) and that many bytes of JSON. Each output has a grid of workspaces;
// the grid is read row by row, so the workspace at column x of row y is desktop
// y × columns + x.
namespace marvot::workspaces {

// One message as sent on the socket.
std::string wayfireMessage(const std::string& json);

// What a window-rules/list-outputs reply shows; false for a reply that is no list of
// outputs.
bool parseWayfireOutputs(const std::string& json, Visible& visible);

// A source that watches workspace and output events on one connection and lists the
// outputs on another.
bool openWayfireSource(const std::string& socketPath, WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
