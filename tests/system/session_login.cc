/*
 * Prepares a throwaway home and a staged install, starts login sessions that see that install at
 * /usr/local and /opt, and checks what the screen and root window then show. Constructing a
 * LoginAccount installs and writes the pictures and their list; ticking or unticking changes the
 * home that the next session reads. The probes open a connection through DISPLAY at each call, so
 * a display must be up first. Pictures, list lines and expected colours share one index, the
 * desktop number modulo four.
 */
#include "tests/system/session_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "common/command.h"
#include "tests/support/editor_window.h"
#include "tests/support/virtual_display.h"
#include "tests/system/desktop_pictures.h"

// After the test framework, whose names Xlib's macros would otherwise replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace systemtest {
namespace {

// Pure colours, so a 24-bit screen shows each exactly.
constexpr guint32 kEntryPixels[] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffff00ff};
// In the order of kEntryPixels: entry 1 is written as 0x00ff00ff and looked for as #00FF00,
// without the alpha. Reordering one array alone breaks the checks.
const char* const kEntryColours[] = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"};
constexpr long kEntries = 4;

// The timeouts of a login as a user judges it.
constexpr int kShowMs = 15000;
constexpr int kSwitchMs = 5000;
// How long the first picture must stay once the window manager manages the
// screen: those that draw a background of their own (fluxbox's style, fvwm's
// InitBackground, jwm's colour) do so within about a second of that.
constexpr int kHoldMs = 4000;
constexpr int kSwitches = 12;

// A CARDINAL or WINDOW property of the root window of the current display.
bool rootNumber(const char* name, Atom type, long& value) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A property of another type still returns Success, but with no items, so type, format and count
  // are checked as well. Xlib hands format 32 items over as longs, even where a long has 64 bits,
  // hence the cast below.
  const bool read =
      XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0,
                         1, False, type, &actual, &format, &count, &after, &data) == Success &&
      actual == type && format == 32 && count == 1;
  if (read) value = *reinterpret_cast<long*>(data);
  // Data can be allocated even when a check above failed, so freeing it does not depend on read.
  if (data) XFree(data);
  XCloseDisplay(display);
  return read;
}

// Gives 0 when the property cannot be read, which looks like the first desktop; callers check
// managedDesktops() first.
long currentDesktop() {
  long desktop = 0;
  return rootNumber("_NET_CURRENT_DESKTOP", XA_CARDINAL, desktop) ? desktop : 0;
}

bool showsAnEntry(const std::string& colour) {
  for (const char* entry : kEntryColours)
    if (colour == entry) return true;
  return false;
}

}  // namespace

LoginAccount::LoginAccount() {
  const common::Captured done =
      common::captureProgram({"env", "DESTDIR=" + stage_.path(), BRISVEL_CMAKE, "--install",
                              BRISVEL_BUILD_DIR, "--prefix", "/usr/local"});
  if (done.status != 0) throw std::runtime_error("install failed: " + done.output);
  // readlink adds no terminator: the zeroed array and the size less one keep target a valid
  // string.
  char target[64] = {};
  if (readlink((stage_ / "opt/bin/marvot").c_str(), target, sizeof target - 1) < 0 ||
      std::string(target) != "/usr/local/bin/marvot")
    throw std::runtime_error("the install made no /opt/bin/marvot link to the service");
  if (mkdir(home("pics").c_str(), 0755) != 0 || mkdir(home(".brisvel").c_str(), 0755) != 0)
    throw std::runtime_error("cannot make the home's folders");
  std::string list = "\n";
  for (long entry = 0; entry < kEntries; ++entry) {
    const std::string picture = home("pics/" + std::to_string(entry) + ".png");
    writeSolidPng(picture, kEntryPixels[entry]);
    list += "Scale : " + picture + "\n";
  }
  testsupport::writeFile(home(".brisvel/brisvel.lst"), list);
  // As the editor leaves it on a fresh account.
  testsupport::writeFile(home(".desktop.conf"), "Run=off\n");
}

std::string LoginAccount::home(const std::string& relative) const {
  return relative.empty() ? home_.path() : home_ / relative;
}

void LoginAccount::tickRunAtBoot() {
  testsupport::writeFile(home(".desktop.conf"), "Run=on\n");
  // The result is ignored because the folder may exist already; if it is missing, symlink fails
  // and throws. Ticking twice in a row throws too, as the link is then there.
  mkdir(home("Startup").c_str(), 0755);
  if (symlink("/opt/bin/marvot", home("Startup/brisvel").c_str()) != 0)
    throw std::runtime_error("cannot make the Run at Boot link");
}

void LoginAccount::untickRunAtBoot() {
  // Only the link goes: .desktop.conf keeps what it held, Run=on after tickRunAtBoot().
  if (unlink(home("Startup/brisvel").c_str()) != 0)
    throw std::runtime_error("cannot remove the Run at Boot link");
}

std::vector<std::string> installedTreePrefix(const std::string& stage) {
  std::vector<std::string> argv = {"/usr/bin/unshare"};
  // Mounting needs root, which an ordinary user gets only inside a user namespace.
  if (geteuid() != 0) argv.push_back("--map-root-user");
  // The word sh becomes $0, so the two stage paths are $1 and $2, and shift 2 leaves the appended
  // command as "$@". Private propagation keeps the mounts out of the rest of the machine.
  const std::vector<std::string> rest = {
      "--mount",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" /usr/local && mount --bind \"$2\" /opt && shift 2 && exec \"$@\"",
      "sh",
      stage + "/usr/local",
      stage + "/opt"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

testsupport::Launch LoginAccount::installed(const std::vector<std::string>& argv) const {
  testsupport::Launch launch;
  launch.argv = installedTreePrefix(stage_.path());
  launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
  launch.env["HOME"] = home_.path();
  launch.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  // A login has a session bus of its own, if any, never the one the tests run under.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                           "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
    launch.env[name] = std::nullopt;
  launch.workDir = home_.path();
  return launch;
}

std::unique_ptr<testsupport::Child> LoginAccount::startSession(
    const std::string& command, const std::string& extraConfigDirs) const {
  testsupport::Launch launch = installed({"/etc/X11/Xsession", command});
  // Set after installed(), which puts nullopt here. The staged folder comes first, and an empty
  // extra adds no trailing colon.
  launch.env["XDG_CONFIG_DIRS"] =
      stage_ / "etc/xdg" + (extraConfigDirs.empty() ? "" : ":" + extraConfigDirs);
  return std::make_unique<testsupport::Child>(launch);
}

std::string LoginAccount::sessionLog() const {
  return testsupport::readFile(home(".xsession-errors"));
}

// Desktops past the fourth wrap round: desktop 5 takes entry 1, #00FF00.
std::string entryColour(long desktop) { return kEntryColours[desktop % kEntries]; }

std::string screenColour() { return testsupport::pixelAt("", 300, 300); }

long managedDesktops() {
  long check = 0, desktops = 0;
  // Without the check window a desktop count on the root is not believed, so 0 also means that no
  // window manager has announced itself yet.
  if (!rootNumber("_NET_SUPPORTING_WM_CHECK", XA_WINDOW, check) || check == 0) return 0;
  return rootNumber("_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL, desktops) ? desktops : 0;
}

bool watcherRunning() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const std::string name = "_MARVOT_WATCHER_" + std::to_string(DefaultScreen(display));
  // The X server drops a selection when its owner disconnects, so a watcher that died does not
  // count as running.
  const bool held = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return held;
}

// Time runs from this call, so it belongs right after the session's start. Returns the
// milliseconds until the first picture showed, or the time waited if none did.
int expectEntriesAtLoginAndAfterSwitches(const LoginAccount& account) {
  const auto started = std::chrono::steady_clock::now();
  const bool shown = testsupport::waitUntilByClock(kShowMs, [] {
    return managedDesktops() > 0 && screenColour() == entryColour(currentDesktop());
  });
  const int shownMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
  EXPECT_TRUE(shown) << "the screen shows " << screenColour() << "\n" << account.sessionLog();
  if (!shown) return shownMs;
  const std::string first = entryColour(currentDesktop());
  // Success takes the whole hold time; the wait ends early only when another colour appears.
  EXPECT_FALSE(testsupport::waitUntilByClock(kHoldMs, [&] { return screenColour() != first; }))
      << "the first picture was covered by " << screenColour() << "\n"
      << account.sessionLog();

  const long desktops = managedDesktops();
  EXPECT_GT(desktops, 1);
  for (int i = 1; i <= kSwitches && desktops > 1; ++i) {
    // Four desktops give 1, 2, 3, 0 and so on, three times round. The loop's condition keeps a
    // count of zero from reaching this modulo.
    const long desktop = i % desktops;
    EXPECT_EQ(common::captureProgram({"wmctrl", "-s", std::to_string(desktop)}).status, 0);
    EXPECT_TRUE(testsupport::waitUntilByClock(
        kSwitchMs, [&] { return screenColour() == entryColour(desktop); }))
        << "switch " << i << " to desktop " << desktop << ": the screen shows " << screenColour();
  }
  return shownMs;
}

// The quiet period starts only once the window manager is up and marker exists, so a slow login
// cannot pass for one that started nothing. A failed ASSERT_TRUE leaves this function, not the
// calling test.
void expectNothingStarted(const LoginAccount& account, const std::string& marker, int waitMs) {
  ASSERT_TRUE(testsupport::waitUntilByClock(30000, [&] {
    return managedDesktops() > 0 && testsupport::exists(marker);
  })) << account.sessionLog();
  EXPECT_FALSE(testsupport::waitUntilByClock(
      waitMs, [] { return watcherRunning() || showsAnEntry(screenColour()); }))
      << "the screen shows " << screenColour() << "\n"
      << account.sessionLog();
}

}  // namespace systemtest
