#pragma once

#include <X11/Xlib.h>

#include <string>

#include "service/core/report.h"
#include "service/x11/monitors.h"

// The watcher: one background process per display that keeps the root window showing the
// current desktop's wallpaper, fitted to the monitors, as the user switches desktops and
// the screen changes.
namespace marvot {

// The argument that makes this program the watcher; the next one is the descriptor of its
// socket to the launcher that started it (see contact.h).
constexpr char kWatcherOption[] = "--watcher";

// The watcher's record of what the root window shows and of what has happened since.
struct WatchState {
  long shownDesktop = -1;       // the desktop last answered; at first, the one current for marvot
  Geometry shownGeometry;       // the geometry it was rendered for
  bool desktopEvent = false;    // _NET_CURRENT_DESKTOP changed since the last look
  bool screenEvent = false;     // the screen or its monitors changed since the last look
  long long screenEventMs = 0;  // when the first unanswered screen change came (monotonic)
  ReportLimiter limiter;        // the watcher says the same thing at most once a minute
};

// The selection the watcher of the default screen owns.
Atom watcherSelection(Display* display);

// True when a watcher owns the default screen's watcher selection.
bool watcherRunning(Display* display);

// The watcher's life: takes the selection (ends at once when another watcher holds it),
// takes over the picture its launcher showed, then redraws the current desktop's
// wallpaper whenever _NET_CURRENT_DESKTOP or the screen's geometry differs from what is
// shown, and shows what a later `marvot` asks for, until Run is no longer "on", another
// watcher takes over, or the connection ends. A window manager that appears later is
// followed from then on. Returns the exit status.
int runWatcher(int launcherSocket);

}  // namespace marvot
