#pragma once

#include <string>

// GNOME Shell on Wayland without Xwayland: a watcher of its own follows the workspaces
// through the package's extension (gnome_extension.h, workspaces/gnome_shell_source.h) and
// shows each one's entry through the GNOME driver. Where the extension cannot serve, the
// caller takes the X11 route on mutter's Xwayland.
namespace marvot::shells::gnome {

// The watcher's option; the launcher passes its end of a socket as descriptor 3.
constexpr char kExtensionWatcherOption[] = "--gnome-extension-watcher";

// With Run=on in a GNOME Shell Wayland session: a watcher follows the extension, started
// unless one runs; true with the run's exit status. False with why (said by the caller)
// when the extension cannot serve, and with no reason when this route is not the
// session's; nothing is left changed then but what the backup holds.
bool showAndWatchByExtension(int& status, std::string& why);

// The watcher process: reports "ok" or "no <reason>" on descriptor 3 once it follows, or
// cannot, and follows until Run=off, the package is removed or the shell leaves.
int runExtensionWatcher();

}  // namespace marvot::shells::gnome
