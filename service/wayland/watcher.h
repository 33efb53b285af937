#pragma once

// The Wayland watcher: one background process per Wayland display that keeps a wallpaper
// surface on each output showing the wallpaper of the workspace visible there.
namespace marvot::wayland {

// The argument that makes this program the Wayland watcher.
constexpr char kWatcherOption[] = "--wayland-watcher";

// The watcher's life: takes the display's lock (ends at once, successfully, when another
// watcher holds it), shows every output's picture, then follows workspace switches,
// outputs and the files until Run is no longer "on" at an event, it is told to end or
// the compositor goes away. Returns the exit status.
int runWatcher();

}  // namespace marvot::wayland
