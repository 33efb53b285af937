#include "service/x11/desktop_follower.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/core/wallpaper.h"
#include "service/core/watcher_start.h"
#include "service/x11/desktop_programs.h"
#include "service/x11/desktop_window.h"
#include "service/x11/desktops.h"
#include "service/x11/shell_follow.h"
#include "service/x11/x_errors.h"

namespace marvot {
namespace {

// How often the list is looked at when nothing happens on the screen, so that an applied
// list reaches the desktop program soon.
constexpr int kLookMs = 2000;

struct Follow {
  std::string program;                  // this program's file, which a removal takes away
  DesktopWindow window;                 // the desktop window the settings were given to
  std::map<long, std::string> applied;  // per desktop (or -1 for all): image and mode set
  std::vector<SavedSetting> saved;      // the user's settings before the first change
  std::set<std::string> said;           // messages said already
  ShellFollow shell;                    // what a shell that draws the background was given
};

std::vector<std::string> outputNames(Display* display) {
  std::vector<std::string> names;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return names;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!resources) return names;
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (info && info->connection == RR_Connected && info->crtc != None)
      names.emplace_back(info->name, info->nameLen);
    if (info) XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(resources);
  return names;
}

void sayOnce(Follow& follow, const std::string& message) {
  if (follow.said.insert(message).second) report(message);
}

void giveBack(Follow& follow) {
  if (follow.saved.empty()) return;
  restoreSettings(follow.saved);
  giveBackShellSettings(follow.saved);
  removeBackup();
  follow.saved.clear();
  follow.applied.clear();
  follow.window = DesktopWindow();
  follow.shell = ShellFollow();
}

bool isSaved(const Follow& follow, const std::string& program, const std::string& key) {
  for (const SavedSetting& setting : follow.saved)
    if (setting.program == program && setting.key == key) return true;
  return false;
}

// Keeps what the user had of every setting the next change touches, on disk before the
// change; false (and said) when that cannot be done, so that nothing is changed.
bool saveBefore(const ProgramContext& context, long desktop, Follow& follow) {
  std::vector<SavedSetting> saved = follow.saved;
  for (const std::string& key : settingKeys(context, desktop))
    if (!isSaved(follow, programName(context.window.program), key))
      saved.push_back(readSetting(context, key));
  if (saved.size() == follow.saved.size()) return true;
  std::string error;
  if (!writeBackup(saved, error)) {
    sayOnce(follow, error);
    return false;
  }
  follow.saved = saved;
  return true;
}

// Gives desktop's entry to the program unless it has it already; false when it failed.
bool showOn(const ProgramContext& context, long desktop, Follow& follow) {
  Choice choice;
  std::vector<std::string> unsaid;  // the watcher says these
  if (!chooseEntry(desktop, choice, unsaid)) return true;
  const long slot = keepsOnePerDesktop(context.window.program) ? desktop : -1;
  const std::string shown = std::to_string(static_cast<int>(choice.mode)) + " " + choice.image;
  if (follow.applied[slot] == shown) return true;
  if (!saveBefore(context, desktop, follow)) return false;
  std::string error;
  if (!applyChoice(context, desktop, choice, error)) {
    sayOnce(follow, hidingMessage(context.window, error));
    follow.applied.erase(slot);
    return false;
  }
  follow.applied[slot] = shown;
  return true;
}

// The desktop window now: the one known while it still covers the screen, else looked for
// (a switch maps and unmaps many windows, and answering it comes first).
DesktopWindow currentWindow(Display* display, const Follow& follow) {
  if (follow.window.program != DesktopProgram::kNone && stillCovers(display, follow.window))
    return follow.window;
  return findDesktopWindow(display);
}

// The package was removed (or purged) while the session runs: the settings are the
// user's again at once. An upgrade puts a new program in its place, which keeps them.
bool programRemoved(const Follow& follow) {
  struct stat st;
  return !follow.program.empty() && stat(follow.program.c_str(), &st) != 0 && errno == ENOENT;
}

void look(Display* display, Follow& follow) {
  if (!serviceOn() || programRemoved(follow)) {
    giveBack(follow);
    return;
  }
  const Desktops desktops = readDesktops(display);
  // A shell that draws the background covers any desktop window too.
  std::vector<std::string> messages;
  const bool shell = followShell(desktops.current, follow.shell, follow.saved, messages);
  for (const std::string& message : messages) sayOnce(follow, message);
  if (shell) return;
  ProgramContext context;
  context.window = currentWindow(display, follow);
  // A program started again has its own settings again.
  if (context.window.window != follow.window.window) follow.applied.clear();
  follow.window = context.window;
  if (context.window.program == DesktopProgram::kNone) return;
  if (context.window.program == DesktopProgram::kOther) {
    sayOnce(follow, hidingMessage(context.window, ""));
    return;
  }
  context.desktops = desktops.count;
  context.outputs = outputNames(display);
  if (!keepsOnePerDesktop(context.window.program)) {
    showOn(context, desktops.current, follow);
    return;
  }
  // The current desktop first, so that what is on the screen comes soonest.
  if (!showOn(context, desktops.current, follow)) return;
  for (long desktop = 0; desktop < desktops.count; ++desktop)
    if (desktop != desktops.current && !showOn(context, desktop, follow)) return;
}

// A desktop switch, or a window that came or went (perhaps the desktop window).
bool relevant(const XEvent& event, Atom currentDesktop, Atom desktopCount) {
  if (event.type == MapNotify || event.type == UnmapNotify || event.type == DestroyNotify ||
      event.type == ReparentNotify)
    return true;
  return event.type == PropertyNotify &&
         (event.xproperty.atom == currentDesktop || event.xproperty.atom == desktopCount);
}

// Waits for a desktop switch, a window coming or going, or the next look; windows that
// only move or change their properties do not wake it. False when told to end.
bool wait(Display* display, int stop) {
  const Atom currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  const Atom desktopCount = XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False);
  const long long deadline = monotonicMs() + kLookMs;
  for (bool woken = false; !woken;) {
    XFlush(display);
    const long long left = deadline - monotonicMs();
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop, POLLIN, 0}};
    if (XPending(display) == 0 && (left <= 0 || poll(fds, 2, static_cast<int>(left)) == 0))
      return true;
    if (fds[1].revents & POLLIN) return false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      woken = relevant(event, currentDesktop, desktopCount) || woken;
    }
  }
  return true;
}

void follow(int stop) {
  Follow state;
  state.program = ownProgram();
  std::string error;
  if (!readBackup(state.saved, error)) sayOnce(state, error);
  DisplayPtr display(XOpenDisplay(nullptr));
  if (display) {
    // New desktop windows and desktop switches both wake the loop.
    XSelectInput(display.get(), DefaultRootWindow(display.get()),
                 SubstructureNotifyMask | PropertyChangeMask);
    do look(display.get(), state);
    while (wait(display.get(), stop));
  }
  giveBack(state);
}

}  // namespace

DesktopFollower::DesktopFollower() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  stopRead_.reset(fds[0]);
  stopWrite_.reset(fds[1]);
  worker_ = std::thread([this] { follow(stopRead_.get()); });
}

DesktopFollower::~DesktopFollower() {
  if (!worker_.joinable()) return;
  const char byte = 1;
  if (write(stopWrite_.get(), &byte, 1) < 0) {
    // The worker then ends at its next look.
  }
  worker_.join();
}

void giveBackDesktopSettings() {
  Follow state;
  std::string error;
  if (readBackup(state.saved, error))
    giveBack(state);
  else
    report(error);
}

}  // namespace marvot
