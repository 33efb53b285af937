#include "service/x11/watcher.h"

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

#include "service/core/desktop_pictures.h"
#include "service/core/monotonic.h"
#include "service/core/settings.h"
#include "service/core/stop_signals.h"
#include "service/core/wallpaper.h"
#include "service/x11/contact.h"
#include "service/x11/desktop_follower.h"
#include "service/x11/desktop_window.h"
#include "service/x11/desktops.h"
#include "service/x11/held_pixmap.h"
#include "service/x11/show_request.h"
#include "service/x11/wallpaper_store.h"
#include "service/x11/x_errors.h"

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
// How long the watcher waits after the last event before copying out a picture pushed out
// of the server: the screen is updated by then, and another switch is not yet likely.
constexpr int kSettleQuietMs = 100;

// The pictures rendered ahead and what they were made from.
struct Ahead {
  std::vector<Picture> plan;
  std::string basis;
  long current = -1;  // the desktop the plan is nearest to
  long long nextCheckMs = 0;
};

// How long a watcher waits for the picture its launcher renders: far longer than any
// image takes, and the launcher's end is noticed at once anyway.
constexpr int kHandoverWaitMs = 120000;
// Desktops nearest the current one that are always ready, whatever the budget.
constexpr size_t kNearestKept = 3;
// At login a window manager's own background program (icewmbg, a theme's picture) may
// paint the root after the service has shown its wallpaper. Until the user's first
// switch, and only this soon after the watcher started, such a change is answered by
// showing the wallpaper again, a few times at most, so no two setters fight for long;
// later another setter's picture stays until the next switch.
constexpr long long kLoginRaceMs = 10000;
constexpr int kLoginRetakes = 3;

// Whether the watcher still takes the root back from another setter (see kLoginRaceMs).
struct LoginRace {
  long long endsMs = 0;
  int retakesLeft = kLoginRetakes;
  bool userSwitched = false;
  bool retakes() const { return !userSwitched && retakesLeft > 0 && monotonicMs() < endsMs; }
};

// Root wallpaper property changes since the last look, told apart by whose they were.
struct RootChanges {
  int ownPending = 0;    // changes still to come of a publish of ours
  bool changed = false;  // some change came
  bool foreign = false;  // and some of it was not ours
};

struct Atoms {
  Atom currentDesktop, desktopNames, marker, rootPixmaps[2];
  explicit Atoms(Display* display)
      : currentDesktop(XInternAtom(display, "_NET_CURRENT_DESKTOP", False)),
        desktopNames(XInternAtom(display, "_NET_DESKTOP_NAMES", False)),
        marker(XInternAtom(display, kPublishMarker, False)),
        rootPixmaps{XInternAtom(display, "_XROOTPMAP_ID", False),
                    XInternAtom(display, "ESETROOT_PMAP_ID", False)} {}
  bool rootPixmap(Atom atom) const { return atom == rootPixmaps[0] || atom == rootPixmaps[1]; }
};

// Checked and taken under a server grab, so two watchers started together cannot both win.
bool takeSelection(Display* display, Window owner) {
  const Atom selection = watcherSelection(display);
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
  const long long deadline = monotonicMs() + timeoutMs;
  for (;;) {
    if (XPending(display) > 0) return true;
    const long long left = deadline - monotonicMs();
    if (left <= 0) return false;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left));
  }
}

// Waits out a burst of screen changes; true once it is over (or has lasted long enough).
bool screenSettled(Display* display, const WatchState& state) {
  const int left = static_cast<int>(state.screenEventMs + kScreenMostMs - monotonicMs());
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
  ahead.nextCheckMs = monotonicMs() + kPlanCheckMs;
  const Desktops desktops = readDesktops(display);
  const long current = state.shownDesktop >= 0 ? state.shownDesktop : desktops.current;
  // After a switch the nearest desktops are others, even when nothing else changed.
  if (!ahead.basis.empty() && ahead.current == current &&
      planBasis(ahead.plan, state.shownGeometry, desktops.count) == ahead.basis)
    return;
  ahead.current = current;
  ahead.plan =
      desktopPictures(current, desktops.count, state.shownGeometry, bytesPerPixel(display));
  ahead.basis = planBasis(ahead.plan, state.shownGeometry, desktops.count);
  store.setBudget(cacheBudget());
  store.plan(ahead.plan, kNearestKept);
}

// Waits for the X connection, a rendered picture or the next look at the files; false
// when the watcher was told to end.
bool idle(Display* display, const WatchState& state, WallpaperStore& store, Ahead& ahead,
          int stop) {
  int wait = static_cast<int>(std::max(0LL, ahead.nextCheckMs - monotonicMs()));
  if (store.unsettled()) wait = std::min(wait, kSettleQuietMs);
  pollfd fds[3] = {
      {ConnectionNumber(display), POLLIN, 0}, {store.readyFd(), POLLIN, 0}, {stop, POLLIN, 0}};
  const int ready = poll(fds, stop >= 0 ? 3 : 2, wait);
  if (ready < 0 && errno != EINTR) return true;
  if (ready == 0 && store.unsettled()) store.settle([display] { return XPending(display) > 0; });
  if (stop >= 0 && (fds[2].revents & POLLIN)) return false;
  if (fds[1].revents & POLLIN) store.collect();
  if (monotonicMs() >= ahead.nextCheckMs) planAhead(display, state, store, ahead);
  return true;
}

// Takes in what happened; what the root shows is decided once the queue is empty.
void note(const XEvent& event, const Atoms& atoms, int randrBase, WatchState& state,
          RootChanges& root) {
  const bool randr = randrBase >= 0 && (event.type == randrBase + RRScreenChangeNotify ||
                                        event.type == randrBase + RRNotify);
  if (randr) XRRUpdateConfiguration(const_cast<XEvent*>(&event));
  if (event.type == PropertyNotify && event.xproperty.atom == atoms.currentDesktop)
    state.desktopEvent = true;
  // i3 publishes only the workspaces that exist: a switch from an empty one may leave
  // _NET_CURRENT_DESKTOP as it was and change only the names.
  if (event.type == PropertyNotify && event.xproperty.atom == atoms.desktopNames)
    state.desktopEvent = true;
  if (event.type == PropertyNotify && event.xproperty.atom == atoms.marker) root.ownPending = 2;
  if (event.type == PropertyNotify && atoms.rootPixmap(event.xproperty.atom)) {
    root.changed = true;
    if (root.ownPending > 0)
      --root.ownPending;
    else
      root.foreign = true;
  }
  if (randr || event.type == ConfigureNotify) {
    if (!state.screenEvent) state.screenEventMs = monotonicMs();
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

// Shows what a `marvot` run asks for and tells it how that went; false when the service
// was switched off. A switch made since the asker looked wins, so the root ends on the
// current desktop.
bool answer(Display* display, const ShowRequest& request, WatchState& state,
            WallpaperStore& store) {
  ShowAnswer answer;
  const bool on = serviceOn();
  if (on) {
    const long current = readCurrentDesktop(display);
    const Geometry geometry = readGeometry(display);
    const long desktop = current == request.seenCurrent ? request.desktop : current;
    store.setBudget(cacheBudget());
    const Picture picture = desktopPicture(desktop, geometry, bytesPerPixel(display));
    answer.shown = store.show(picture, answer.messages) && shownAsChosen(picture, answer.messages);
    state.shownDesktop = current;
    state.shownGeometry = geometry;
  }
  answerShowRequest(display, request, answer);
  return on;
}

// Drops the changes the launcher's own show made to the root, queued before its picture
// is taken over, so they are not taken for another setter's.
void dropQueuedRootChanges(Display* display, const Atoms& atoms) {
  XSync(display, False);
  XEvent event;
  auto rootChange = [](Display*, XEvent* e, XPointer arg) -> Bool {
    const Atoms* a = reinterpret_cast<const Atoms*>(arg);
    return e->type == PropertyNotify &&
           (a->rootPixmap(e->xproperty.atom) || e->xproperty.atom == a->marker);
  };
  while (XCheckIfEvent(display, &event, rootChange,
                       reinterpret_cast<XPointer>(const_cast<Atoms*>(&atoms)))) {
  }
}

// Takes over the picture the launcher put on the root, when it is still there and still
// what the desktop it showed would show now; otherwise the first look shows the current
// desktop. Then lets the launcher end.
void takeOver(Display* display, common::UniqueFd& launcher, const Atoms& atoms, WatchState& state,
              WallpaperStore& store) {
  Handover handover;
  HeldPixmap held;
  if (launcher.valid() && receiveHandover(launcher.get(), kHandoverWaitMs, handover) &&
      handover.pixmap != None) {
    dropQueuedRootChanges(display, atoms);
    const Picture picture =
        desktopPicture(handover.desktop, state.shownGeometry, bytesPerPixel(display));
    if (handover.keyDigest == keyDigest(picture.key) &&
        shownRootPixmap(display) == handover.pixmap &&
        adoptHeld(display, handover.pixmap, handover.tag, handover.pid, handover.serial, held)) {
      store.adoptShown(picture.key, held);
      state.shownDesktop = handover.seenCurrent;
    }
  }
  if (launcher.valid()) acknowledgeHandover(launcher.get());
  launcher.reset();
}

int watch(Display* display, Window owner, common::UniqueFd launcher) {
  const Atoms atoms(display);
  const Atom selection = watcherSelection(display);
  const int randrBase = listenToScreen(display);
  const StopSignals stop;
  WallpaperStore store(display, cacheBudget());
  // Desktop programs that cover the root get the wallpaper through their own settings.
  const DesktopFollower desktopFollower;
  Ahead ahead;
  WatchState state;
  state.shownGeometry = readGeometry(display);
  takeOver(display, launcher, atoms, state, store);
  // A watcher that was killed could not free its pictures; this one can.
  releaseLeftBehind(display);
  // The user may have switched while this process was starting, before it listened.
  state.desktopEvent = true;
  RootChanges root;
  LoginRace race;
  race.endsMs = monotonicMs() + kLoginRaceMs;
  std::vector<ShowRequest> requests;
  for (;;) {
    // Another setter's change is taken in before a switch is answered, so that a picture
    // of ours it freed or drew into is never taken for ours again.
    if (root.changed && XPending(display) == 0) {
      store.rootChanged(root.foreign);
      // Behind a desktop program's window the root is hidden, and that program is given
      // the wallpaper through its own settings; its own changes to the root are left be.
      if (root.foreign && race.retakes() &&
          findDesktopWindow(display).program == DesktopProgram::kNone) {
        --race.retakesLeft;
        state.shownDesktop = -1;
        state.desktopEvent = true;
      }
      root.changed = root.foreign = false;
      continue;
    }
    if (!requests.empty() && XPending(display) == 0) {
      bool on = true;
      for (const ShowRequest& request : requests) on = answer(display, request, state, store) && on;
      requests.clear();
      if (!on) return 0;
      planAhead(display, state, store, ahead);
      continue;
    }
    // A burst of switches is answered once, for the desktop it ends on.
    const bool pending = state.desktopEvent || state.screenEvent;
    if (pending && XPending(display) == 0 &&
        (!state.screenEvent || screenSettled(display, state))) {
      const long shown = state.shownDesktop;
      if (!look(display, state, store)) return 0;
      race.userSwitched = race.userSwitched || (shown >= 0 && state.shownDesktop != shown);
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
    ShowRequest request;
    if (event.xany.window == owner && readShowRequest(display, event, request))
      requests.push_back(request);
    note(event, atoms, randrBase, state, root);
  }
}

}  // namespace

Atom watcherSelection(Display* display) {
  const std::string name = "_MARVOT_WATCHER_" + std::to_string(DefaultScreen(display));
  return XInternAtom(display, name.c_str(), False);
}

bool watcherRunning(Display* display) {
  return XGetSelectionOwner(display, watcherSelection(display)) != None;
}

int runWatcher(int launcherSocket) {
  common::UniqueFd launcher(launcherSocket);
  // A closed standard error must not end the watcher: what cannot be said is dropped.
  signal(SIGPIPE, SIG_IGN);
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
  markAnswering(display.get(), owner);
  if (!takeSelection(display.get(), owner)) return 0;
  return watch(display.get(), owner, std::move(launcher));
}

}  // namespace marvot
