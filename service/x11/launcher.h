#pragma once

#include <string>
#include <vector>

// `marvot [desktop-name]` itself: the desktop's wallpaper on the root now, and a watcher
// that follows switches from then on.
namespace marvot {

// Asks the running watcher to show the desktop the arguments name; without one, shows it
// itself while a new watcher starts, hands the picture over and ends once that watcher
// holds a connection of its own. Messages go to standard error. Returns the exit status:
// 0 when the desktop's own picture is shown (or the service is off), 1 otherwise.
// noWayland, when not empty, says why the session's Wayland compositor could not be used,
// for the message when no X display can be opened either.
int showAndWatch(const std::vector<std::string>& arguments, const std::string& noWayland = "");

}  // namespace marvot
