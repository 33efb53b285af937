#pragma once

#include <string>
#include <vector>

#include "service/workspaces/workspace_source.h"

// KWin's virtual desktops, over its D-Bus (org.kde.KWin /VirtualDesktopManager): one list
// of desktops for every output, the current one a property that a signal follows. The
// watcher reads them by EWMH instead, on X11 and on the Xwayland that Plasma's Wayland
// session always starts (kwin_wayland_wrapper --xwayland), where a switch reaches the
// screen as fast (bench/shells); this source serves a KWin without an X display.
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
