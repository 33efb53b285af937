#pragma once

#include <string>

#include "service/workspaces/workspace_source.h"

// GNOME Shell's workspaces on Wayland, from the small extension the package ships
// (data/gnome-shell): it owns org.brisvel.Marvot.Workspace on the session bus, with the
// active workspace's index as the property Active and the signal ActiveChanged at each
// switch. Only an owner that is GNOME Shell's own connection is heard: the extension runs
// inside the shell, so any other peer holding the name is a stand-in.
namespace marvot::workspaces {

// The extension's well-known name.
constexpr char kGnomeWorkspaceName[] = "org.brisvel.Marvot.Workspace";

// A source on a connection of its own to the session bus: readable when the extension
// reports a switch, kEnded once it (or the shell) leaves the bus or the name passes to a
// peer that is not the shell. False with the reason when the extension does not answer as
// the shell's own.
bool openGnomeShellSource(WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
