#pragma once

#include <string>
#include <vector>

// The Wayland watcher: one background process per Wayland display that keeps a wallpaper
// surface on each output showing the wallpaper of the workspace visible there, and the
// starter's side of it.
namespace marvot::wayland {

// The argument that makes this program the Wayland watcher.
constexpr char kWaylandWatcherOption[] = "--wayland-watcher";

// The watcher's life: takes the display's lock (ends at once, successfully, when another
// watcher holds it), shows every output's picture, then follows workspace switches,
// outputs and the files until Run is no longer "on" at an event, it is told to end or
// the compositor goes away. Returns the exit status.
int runWaylandWatcher();

// What `marvot` does on Wayland: starts the watcher unless one runs and has it show the
// current workspaces, returning once they are up; the watcher's messages about them are
// said here. Returns the exit status.
int showOnWayland();

}  // namespace marvot::wayland
