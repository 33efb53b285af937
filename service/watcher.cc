#include "service/watcher.h"

#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "service/desktop_follower.h"
#include "service/desktop_pictures.h"
#include "service/desktops.h"
#include "service/held_pixmap.h"
#include "service/settings.h"
#include "service/wallpaper.h"
#include "service/wallpaper_store.h"
#include "service/x_errors.h"

namespace marvot {
namespace {

// A mode change or a new monitor layout arrives as several events, often from several
// requests: the redraw waits until the screen has been quiet this long, but no longer
// than the most, so it follows within a second.
constexpr int kScreenQuietMs = 250;
constexpr int kScreenMostMs = 750;
// How often the files the pictures rendered ahead depend on are looked at when nothing
// else happens: an edited image or list is rendered again soon, never shown stale.
constexpr int kPlanCheckMs = 2000;
// Decoding buffers go back to the system when freed, so the watcher stays small between
// renders.
constexpr int kMallocMmapThreshold = 1 << 20;

// Written to by the signal handler, so that a watcher told to end frees what it holds.
int stopWrite = -1;

void requestStop(int) {
  const char byte = 1;
  if (write(stopWrite, &byte, 1) < 0) {
    // Already requested.
  }
}

struct StopPipe {
  common::UniqueFd read, write;
  StopPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read.reset(fds[0]);
    write.reset(fds[1]);
    stopWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  }
};

// The pictures rendered ahead and what they were made from.
struct Ahead {
  std::vector<Picture> plan;
  std::string basis;
  long long nextCheckMs = 0;
};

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

// Shows the current desktop for the screen's geometry now, from the store; false when the
// service was switched off.
bool redraw(Display* display, long desktop, const Geometry& geometry, WatchState& state,
            WallpaperStore& store) {
  if (!serviceOn()) return false;
  store.setBudget(cacheBudget());
  std::vector<std::string> messages;
  store.show(desktopPicture(desktop, geometry, bytesPerPixel(display)), messages);
  for (const std::string& message : messages)
    reportOncePerMinute(state.limiter, message, time(nullptr));
  state.shownDesktop = desktop;
  state.shownGeometry = geometry;
  return true;
}

// Renders ahead every desktop's picture (the one shown first) whenever what they depend
// on has changed: the list, the settings, an image file, the screen or the desktops.
void planAhead(Display* display, const WatchState& state, WallpaperStore& store, Ahead& ahead) {
  ahead.nextCheckMs = nowMs() + kPlanCheckMs;
  const Desktops desktops = readDesktops(display);
  const long current = state.shownDesktop >= 0 ? state.shownDesktop : desktops.current;
  if (!ahead.basis.empty() &&
      planBasis(ahead.plan, state.shownGeometry, desktops.count) == ahead.basis)
    return;
  ahead.plan =
      desktopPictures(current, desktops.count, state.shownGeometry, bytesPerPixel(display));
  ahead.basis = planBasis(ahead.plan, state.shownGeometry, desktops.count);
  store.setBudget(cacheBudget());
  store.plan(ahead.plan);
}

// Waits for the X connection, a rendered picture or the next look at the files; false
// when the watcher was told to end.
bool idle(Display* display, const WatchState& state, WallpaperStore& store, Ahead& ahead,
          int stop) {
  const int wait = static_cast<int>(std::max(0LL, ahead.nextCheckMs - nowMs()));
  pollfd fds[3] = {
      {ConnectionNumber(display), POLLIN, 0}, {store.readyFd(), POLLIN, 0}, {stop, POLLIN, 0}};
  if (poll(fds, stop >= 0 ? 3 : 2, wait) < 0 && errno != EINTR) return true;
  if (stop >= 0 && (fds[2].revents & POLLIN)) return false;
  if (fds[1].revents & POLLIN) store.collect();
  if (nowMs() >= ahead.nextCheckMs) planAhead(display, state, store, ahead);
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
bool look(Display* display, WatchState& state, WallpaperStore& store) {
  const Geometry geometry = state.screenEvent ? readGeometry(display) : state.shownGeometry;
  const long desktop = readCurrentDesktop(display);
  state.desktopEvent = state.screenEvent = false;
  if (desktop == state.shownDesktop && geometry == state.shownGeometry) return true;
  return redraw(display, desktop, geometry, state, store);
}

int watch(Display* display, Window owner, long seenDesktop) {
  const Atom currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  const Atom rootPixmaps[] = {XInternAtom(display, "_XROOTPMAP_ID", False),
                              XInternAtom(display, "ESETROOT_PMAP_ID", False)};
  const Atom selection = selectionAtom(display);
  const int randrBase = listenToScreen(display);
  const StopPipe stop;
  // A watcher that was killed could not free its pictures; this one can.
  releaseLeftBehind(display);
  WallpaperStore store(display, cacheBudget());
  // Desktop programs that cover the root get the wallpaper through their own settings.
  const DesktopFollower desktopFollower;
  Ahead ahead;
  WatchState state;
  state.shownDesktop = seenDesktop;
  state.shownGeometry = readGeometry(display);
  // The user may have switched while this process was starting, before it listened.
  state.desktopEvent = true;
  bool rootEvent = false;
  for (;;) {
    // Another setter's change is taken in before a switch is answered, so that a picture
    // of ours it freed is never taken for ours again.
    if (rootEvent && XPending(display) == 0) {
      rootEvent = false;
      store.rootChanged();
      continue;
    }
    // A burst of switches is answered once, for the desktop it ends on.
    const bool pending = state.desktopEvent || state.screenEvent;
    if (pending && XPending(display) == 0 &&
        (!state.screenEvent || screenSettled(display, state))) {
      if (!look(display, state, store)) return 0;
      planAhead(display, state, store, ahead);
      continue;
    }
    if (!pending && XPending(display) == 0) {
      if (!idle(display, state, store, ahead, stop.read.get())) return 0;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.window == owner &&
        event.xselectionclear.selection == selection)
      return 0;
    if (event.type == PropertyNotify &&
        (event.xproperty.atom == rootPixmaps[0] || event.xproperty.atom == rootPixmaps[1]))
      rootEvent = true;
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
  // Pictures are rendered ahead on a thread with connections of its own.
  XInitThreads();
  mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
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
