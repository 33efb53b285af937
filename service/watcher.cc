#include "service/watcher.h"

#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "service/desktops.h"
#include "service/settings.h"
#include "service/wallpaper.h"
#include "service/x_errors.h"

namespace marvot {
namespace {

// A mode change or a new monitor layout arrives as several events, often from several
// requests: the redraw waits until the screen has been quiet this long, but no longer
// than the most, so it follows within a second.
constexpr int kScreenQuietMs = 250;
constexpr int kScreenMostMs = 750;

Atom selectionAtom(Display* display) {
  const std::string name = "_MARVOT_WATCHER_" + std::to_string(DefaultScreen(display));
  return XInternAtom(display, name.c_str(), False);
}

std::string ownPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return std::string(path, static_cast<size_t>(length));
}

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In the grandchild: nothing of ours stays open, so the caller's pipes see their end, but
// standard error stays the starter's, so the watcher's messages reach the session's log.
[[noreturn]] void execWatcher(const std::string& self, long seenDesktop) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  closefrom(3);
  if (chdir("/") != 0) _exit(127);
  const std::string seen = std::to_string(seenDesktop);
  execl(self.c_str(), "marvot", kWatcherOption, seen.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Own session and a parent that ends at once, so the watcher belongs to no terminal or
// caller and is never left a zombie of ours.
bool startDetached(const std::string& self, long seenDesktop, std::string& error) {
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start the watcher: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) execWatcher(self, seenDesktop);
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "cannot start the watcher";
  return false;
}

// Checked and taken under a server grab, so two watchers started together cannot both win.
bool takeSelection(Display* display, Window owner) {
  const Atom selection = selectionAtom(display);
  XGrabServer(display);
  const bool free = XGetSelectionOwner(display, selection) == None;
  if (free) XSetSelectionOwner(display, selection, owner, CurrentTime);
  XUngrabServer(display);
  return free && XGetSelectionOwner(display, selection) == owner;
}

// RandR's first event number, or -1 on a server without it.
int listenToScreen(Display* display) {
  const Window root = DefaultRootWindow(display);
  // StructureNotify gives the root's ConfigureNotify, so a resize is seen even without RandR.
  XSelectInput(display, root, PropertyChangeMask | StructureNotifyMask);
  int eventBase = -1, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return -1;
  XRRSelectInput(display, root,
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  return eventBase;
}

// True when an event is queued within timeoutMs.
bool eventWithin(Display* display, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    if (XPending(display) > 0) return true;
    const long long left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left));
  }
}

// Waits out a burst of screen changes; true once it is over (or has lasted long enough).
bool screenSettled(Display* display, const WatchState& state) {
  const int left = static_cast<int>(state.screenEventMs + kScreenMostMs - nowMs());
  return left <= 0 || !eventWithin(display, std::min(kScreenQuietMs, left));
}

// Shows the current desktop for the screen's geometry now; false when the service was
// switched off.
bool redraw(Display* display, long desktop, const Geometry& geometry, WatchState& state) {
  if (!serviceOn()) return false;
  std::vector<std::string> messages;
  showDesktopWallpaper(display, desktop, geometry, messages);
  for (const std::string& message : messages)
    reportOncePerMinute(state.limiter, message, time(nullptr));
  state.shownDesktop = desktop;
  state.shownGeometry = geometry;
  return true;
}

// Takes in what happened; what the root shows is decided once the queue is empty.
void note(const XEvent& event, Atom currentDesktop, int randrBase, WatchState& state) {
  const bool randr = randrBase >= 0 && (event.type == randrBase + RRScreenChangeNotify ||
                                        event.type == randrBase + RRNotify);
  if (randr) XRRUpdateConfiguration(const_cast<XEvent*>(&event));
  if (event.type == PropertyNotify && event.xproperty.atom == currentDesktop)
    state.desktopEvent = true;
  if (randr || event.type == ConfigureNotify) {
    if (!state.screenEvent) state.screenEventMs = nowMs();
    state.screenEvent = true;
  }
}

// Answers what happened since the last look; false when the watcher should end.
bool look(Display* display, WatchState& state) {
  const Geometry geometry = state.screenEvent ? readGeometry(display) : state.shownGeometry;
  const long desktop = readDesktops(display).current;
  state.desktopEvent = state.screenEvent = false;
  if (desktop == state.shownDesktop && geometry == state.shownGeometry) return true;
  return redraw(display, desktop, geometry, state);
}

int watch(Display* display, Window owner, long seenDesktop) {
  const Atom currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  const Atom selection = selectionAtom(display);
  const int randrBase = listenToScreen(display);
  WatchState state;
  state.shownDesktop = seenDesktop;
  state.shownGeometry = readGeometry(display);
  // The user may have switched while this process was starting, before it listened.
  state.desktopEvent = true;
  for (;;) {
    // A burst of switches is answered once, for the desktop it ends on.
    const bool pending = state.desktopEvent || state.screenEvent;
    if (pending && XPending(display) == 0 &&
        (!state.screenEvent || screenSettled(display, state))) {
      if (!look(display, state)) return 0;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.window == owner &&
        event.xselectionclear.selection == selection)
      return 0;
    note(event, currentDesktop, randrBase, state);
  }
}

}  // namespace

bool watcherRunning(Display* display) {
  return XGetSelectionOwner(display, selectionAtom(display)) != None;
}

bool ensureWatcher(Display* display, long seenDesktop, std::string& error) {
  if (watcherRunning(display)) return true;
  const std::string self = ownPath();
  if (self.empty()) {
    error = "cannot start the watcher: own program file not found";
    return false;
  }
  return startDetached(self, seenDesktop, error);
}

int runWatcher(long seenDesktop) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    report(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"");
    return 1;
  }
  const Window owner =
      XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
  if (!takeSelection(display.get(), owner)) return 0;
  return watch(display.get(), owner, seenDesktop);
}

}  // namespace marvot
