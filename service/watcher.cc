#include "service/watcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/desktops.h"
#include "service/settings.h"
#include "service/wallpaper.h"
#include "service/x_errors.h"

namespace marvot {
namespace {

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

// In the grandchild: nothing of ours stays open, so the caller's pipes see their end.
[[noreturn]] void execWatcher(const std::string& self, long seenDesktop) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null > 2) close(null);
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

// Sets the wallpaper of the desktop now current; false when the service was switched off.
bool follow(Display* display) {
  if (!serviceOn()) return false;
  std::string error;
  if (!showDesktopWallpaper(display, readDesktops(display).current, error))
    std::fprintf(stderr, "marvot: %s\n", error.c_str());
  return true;
}

int watch(Display* display, Window owner, long seenDesktop) {
  const Atom currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  const Atom selection = selectionAtom(display);
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  // The user may have switched while this process was starting, before it listened.
  bool switched = readDesktops(display).current != seenDesktop;
  for (;;) {
    // A burst of switches is answered once, for the desktop it ends on.
    if (switched && XPending(display) == 0) {
      if (!follow(display)) return 0;
      switched = false;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.window == owner &&
        event.xselectionclear.selection == selection)
      return 0;
    if (event.type == PropertyNotify && event.xproperty.atom == currentDesktop) switched = true;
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
  if (!display) return 1;
  const Window owner =
      XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
  if (!takeSelection(display.get(), owner)) return 0;
  return watch(display.get(), owner, seenDesktop);
}

}  // namespace marvot
