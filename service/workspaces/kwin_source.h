#pragma once

#include <string>
#include <vector>

#include "service/workspaces/workspace_source.h"

// KWin's virtual desktops, over its D-Bus (org.kde.KWin /VirtualDesktopManager): one list
// of desktops for every output, the current one a property that a signal follows. Plasma's
// Wayland session has no other way to them; its X11 session has EWMH as well.
namespace marvot::workspaces {

struct KwinDesktop {
  unsigned position = 0;
  std::string id;
  std::string name;
};

// What KWin's desktops and current id show, in desktop numbers: the current desktop's
// position on every output. A current id not in the list leaves desktop 0.
Visible kwinVisible(std::vector<KwinDesktop> desktops, const std::string& current);

// A source on a connection of its own to the session bus: readable whenever KWin reports a
// change of its desktops, kEnded once KWin leaves the bus. False with the reason when KWin
// does not answer.
bool openKwinSource(WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
