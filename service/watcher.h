#pragma once

#include <X11/Xlib.h>

#include <string>

// The watcher: one background process per display that sets each desktop's wallpaper
// when the user switches to it.
namespace marvot {

// The argument that makes this program the watcher; the next one is the desktop that was
// current when its starter read it.
constexpr char kWatcherOption[] = "--watcher";

// True when a watcher owns the default screen's watcher selection.
bool watcherRunning(Display* display);

// Starts this program as a detached watcher (own session, standard streams on
// /dev/null) unless one runs; false with a one-line message when it cannot start.
// seenDesktop is the current desktop as the caller last read it.
bool ensureWatcher(Display* display, long seenDesktop, std::string& error);

// The watcher's life: takes the selection (ends at once when another watcher holds it),
// then follows _NET_CURRENT_DESKTOP until Run is no longer "on", another watcher takes
// over, or the connection ends; a switch away from seenDesktop made before it listened
// is answered at once. Returns the exit status.
int runWatcher(long seenDesktop);

}  // namespace marvot
