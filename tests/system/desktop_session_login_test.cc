// Logins to the desktop sessions whose file manager or desktop program draws a desktop
// window over the root (LXDE's pcmanfm, Xfce's xfdesktop, MATE's caja), started as
// /etc/X11/Xsession starts them on a machine with the programs installed, for a user who
// ticked "Run at Boot" and for one who did not. What counts is what the screen shows.
//
// As in login_test.cc, the install goes to a staging folder that stands at /usr/local and
// /opt in a mount namespace of the session's own. The session runs as the unprivileged
// user nobody where the tests run as root: caja draws no desktop for root.
// gtest first: Xlib defines None, which gtest also names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/command.h"
#include "service/x11/desktop_window.h"
#include "service/x11/desktops.h"
#include "service/x11/x_errors.h"
#include "tests/support/child.h"
#include "tests/support/editor_window.h"
#include "tests/support/root.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/system/desktop_pictures.h"
#include "tests/system/session_login.h"

namespace {

using testsupport::exists;

constexpr uid_t kUser = 65534;  // nobody
constexpr int kWidth = 1024, kHeight = 768;
// Where the screen is looked at: no icon or panel of these sessions lies at either. A
// centred picture shows only in the middle; the others are looked at off it, as openbox
// shows the desktop's name there for most of a second after a switch.
constexpr int kMiddleX = 512, kMiddleY = 384, kSideX = 900, kSideY = 600;
// The promise is a login's wallpaper within this long.
constexpr int kLoginMs = 15000;
constexpr int kSwitchMs = 10000;

struct Entry {
  const char* mode;
  const char* file;
  guint32 rgba;
  const char* colour;
};
// One per fitting mode, so that each maps onto the program's own.
const Entry kEntries[] = {{"Scale", "red.png", 0xff0000ff, "#FF0000"},
                          {"Stretch", "blue.png", 0x0000ffff, "#0000FF"},
                          {"Center", "green.png", 0x00ff00ff, "#00FF00"},
                          {"Tile", "yellow.png", 0xffff00ff, "#FFFF00"}};

struct Session {
  const char* name;
  const char* command;  // as the session's .desktop file in /usr/share/xsessions has it
  marvot::DesktopProgram program;
};

const Entry& entryOf(long desktop) { return kEntries[desktop % 4]; }

std::string expected(long desktop) { return entryOf(desktop).colour; }

// The screen where desktop's entry shows.
std::string screen(long desktop) {
  const bool middle = std::string(entryOf(desktop).mode) == "Center";
  return testsupport::pixelAt("", middle ? kMiddleX : kSideX, middle ? kMiddleY : kSideY);
}

bool oursOnScreen() {
  for (const std::string& shown :
       {testsupport::pixelAt("", kMiddleX, kMiddleY), testsupport::pixelAt("", kSideX, kSideY)})
    for (const Entry& entry : kEntries)
      if (shown == entry.colour) return true;
  return false;
}

// A connection that, as the service's own, outlives windows that vanish while looked at.
struct X {
  X() { marvot::installErrorHandlers(); }
  marvot::DisplayPtr display{XOpenDisplay(nullptr)};
};

marvot::DesktopProgram desktopProgram() {
  const X x;
  return x.display ? marvot::findDesktopWindow(x.display.get()).program
                   : marvot::DesktopProgram::kNone;
}

marvot::Desktops desktops() {
  const X x;
  return x.display ? marvot::readDesktops(x.display.get()) : marvot::Desktops();
}

bool watcherRunning() {
  const X x;
  return x.display &&
         XGetSelectionOwner(x.display.get(),
                            XInternAtom(x.display.get(), "_MARVOT_WATCHER_0", False)) != None;
}

bool environmentHolds(long pid, const std::string& variable) {
  const std::string environment =
      testsupport::readFile("/proc/" + std::to_string(pid) + "/environ");
  return environment.find(std::string(1, '\0') + variable + '\0') != std::string::npos ||
         environment.rfind(variable + '\0', 0) == 0;
}

// Whether pid is a process that has not ended yet: a zombie has, though it is still listed.
bool stillRunning(long pid) {
  const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// Every process of the session whose leader is pid, and those that left it (daemons such
// as ssh-agent and the watcher) but carry the login's HOME, so that none outlives the test.
// Returns how many were still running; a process started while the list was read, or one
// not yet ended by its signal, is found by the next call.
int endSession(pid_t pid, const std::string& home) {
  const common::Captured listed = common::captureProgram({"ps", "-e", "-o", "pid=,sid="});
  long member = 0, session = 0;
  int running = 0;
  for (const char* text = listed.output.c_str();
       std::sscanf(text, "%ld %ld", &member, &session) == 2;) {
    if (member != pid && (session == pid || environmentHolds(member, "HOME=" + home)) &&
        stillRunning(member)) {
      kill(static_cast<pid_t>(member), SIGKILL);
      ++running;
    }
    text = std::strchr(text, '\n');
    if (!text) break;
    ++text;
  }
  return running;
}

// Every file under folder whose text holds needle.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& needle) {
  const common::Captured found = common::captureProgram({"grep", "-rl", "--", needle, folder});
  std::vector<std::string> files;
  for (size_t start = 0; start < found.output.size();) {
    const size_t end = found.output.find('\n', start);
    files.push_back(found.output.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return files;
}

// A login runs as another user, as a display manager's does, which needs root: had
// before the folders are made.
class DesktopSessionLogin : private testsupport::RootFirst,
                            public ::testing::TestWithParam<Session> {
 protected:
  void SetUp() override {
    const common::Captured installed =
        common::captureProgram({"env", "DESTDIR=" + stage_.path(), BRISVEL_CMAKE, "--install",
                                BRISVEL_BUILD_DIR, "--prefix", "/usr/local"});
    ASSERT_EQ(installed.status, 0) << installed.output;
    ASSERT_EQ(mkdir((home_ / "pics").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_ / ".brisvel").c_str(), 0755), 0);
    std::string list = "\n";
    for (const Entry& entry : kEntries) {
      systemtest::writeSolidPng(home_ / "pics" + "/" + entry.file, entry.rgba);
      list += std::string(entry.mode) + " : " + home_ / "pics/" + entry.file + "\n";
    }
    testsupport::writeFile(home_ / ".brisvel/brisvel.lst", list);
    testsupport::writeFile(home_ / ".desktop.conf", "Run=on\n");
    // Without logind the polkit agents only put up an error dialog in the middle of the
    // screen; a machine with logind has none, so they stay out of these logins.
    ASSERT_EQ(mkdir((home_ / ".config").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_ / ".config/autostart").c_str(), 0755), 0);
    for (const char* agent : {"lxpolkit", "polkit-mate-authentication-agent-1"})
      testsupport::writeFile(home_ / ".config/autostart/" + agent + ".desktop",
                             "[Desktop Entry]\nType=Application\nName=Agent\nHidden=true\n");
    // LXDE starts its agent from its own settings, which a user's copy replaces whole.
    std::string lxsession = testsupport::readFile("/etc/xdg/lxsession/LXDE/desktop.conf");
    const std::string agent = "polkit/command=lxpolkit";
    if (lxsession.find(agent) != std::string::npos) {
      lxsession.replace(lxsession.find(agent), agent.size(), "polkit/command=");
      ASSERT_EQ(mkdir((home_ / ".config/lxsession").c_str(), 0755), 0);
      ASSERT_EQ(mkdir((home_ / ".config/lxsession/LXDE").c_str(), 0755), 0);
      testsupport::writeFile(home_ / ".config/lxsession/LXDE/desktop.conf", lxsession);
    }
    // A marker autostart entry tells when the session has run its autostart entries.
    ASSERT_EQ(mkdir((extra_ / "autostart").c_str(), 0755), 0);
    testsupport::writeFile(extra_ / "autostart/marker.desktop",
                           "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                               home_ / "autostarted" + "\n");
    // The session's user reads the autostart entries of both.
    chmod(extra_.path().c_str(), 0755);
    chmod(stage_.path().c_str(), 0755);
  }

  void TearDown() override {
    if (session_) endSession(session_->pid(), home_.path());
  }

  // "Run at Boot", as the editor ticks it.
  void tick() {
    ASSERT_EQ(mkdir((home_ / "Startup").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/opt/bin/marvot", (home_ / "Startup/brisvel").c_str()), 0);
  }

  // The session as a display manager starts it: /etc/X11/Xsession with the session's
  // command, in an environment of the login's own.
  void login() {
    if (geteuid() == 0) {
      const common::Captured owned = common::captureProgram(
          {"chown", "-R", std::to_string(kUser) + ":" + std::to_string(kUser), home_.path()});
      ASSERT_EQ(owned.status, 0);
      chmod(home_.path().c_str(), 0755);
    }
    testsupport::Launch launch;
    launch.argv = {"/usr/bin/setsid"};
    const std::vector<std::string> namespaced = systemtest::installedTreePrefix(stage_.path());
    launch.argv.insert(launch.argv.end(), namespaced.begin(), namespaced.end());
    if (geteuid() == 0)
      launch.argv.insert(launch.argv.end(), {"setpriv", "--reuid=" + std::to_string(kUser),
                                             "--regid=" + std::to_string(kUser), "--clear-groups"});
    const std::vector<std::string> login = {
        "env",
        "-i",
        "HOME=" + home_.path(),
        "USER=nobody",
        "LOGNAME=nobody",
        "SHELL=/bin/sh",
        "LANG=C.UTF-8",
        "PATH=/usr/local/bin:/usr/bin:/bin",
        std::string("DISPLAY=") + getenv("DISPLAY"),
        "XDG_CONFIG_DIRS=" + stage_ / "etc/xdg" + ":" + extra_.path() + ":/etc/xdg",
    };
    launch.argv.insert(launch.argv.end(), login.begin(), login.end());
    // A sanitized build's programs are checked in the session too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = getenv(name)) launch.argv.push_back(std::string(name) + "=" + value);
    launch.argv.insert(launch.argv.end(), {"/etc/X11/Xsession", GetParam().command});
    launch.workDir = home_.path();
    launch.errPath = log_ / "errors";
    session_ = std::make_unique<testsupport::Child>(launch);
  }

  // lxsession writes what the programs it starts say to a log of its own.
  std::string log() {
    return testsupport::readFile(log_ / "errors") +
           testsupport::readFile(home_ / ".xsession-errors") +
           testsupport::readFile(home_ / ".cache/lxsession/LXDE/run.log");
  }

  // Waits for the desktop window to show the current desktop's entry.
  void waitForOurs() {
    ASSERT_TRUE(testsupport::waitUntilByClock(kLoginMs, [] {
      return desktopProgram() != marvot::DesktopProgram::kNone &&
             screen(desktops().current) == expected(desktops().current);
    })) << log();
  }

  // Ends the session as a logout that gives nobody time does: the watcher with it. The
  // logout is over once none of the session's processes runs any more; until then a
  // watcher being killed still counts as running (and a package's removal leaves its
  // user to it).
  void logOut() {
    const pid_t leader = session_->pid();
    session_->kill();
    EXPECT_TRUE(testsupport::waitUntilByClock(10000, [&] {
      return endSession(leader, home_.path()) == 0;
    })) << log();
    session_.reset();
  }

  // Waits for the session's desktop window and autostart entries.
  void waitForDesktop() {
    ASSERT_TRUE(testsupport::waitUntilByClock(30000, [&] {
      return exists(home_ / "autostarted") && desktopProgram() != marvot::DesktopProgram::kNone;
    })) << log();
  }

  std::string backup() { return home_ / ".brisvel/desktop-settings"; }

  // The files of the user's settings that name a picture of the list.
  std::vector<std::string> settingsWithOurs() {
    return filesHolding(home_ / ".config", home_ / "pics");
  }

  // argv run in the session as a program of its own: the user, the installed tree and the
  // environment of the session's desktop program. Its output, once it ended within 20 s.
  std::string inSession(const std::vector<std::string>& argv) {
    const X x;
    const long pid = x.display ? marvot::findDesktopWindow(x.display.get()).pid : 0;
    const std::string environment =
        testsupport::readFile("/proc/" + std::to_string(pid) + "/environ");
    testsupport::Launch launch;
    launch.argv = systemtest::installedTreePrefix(stage_.path());
    if (geteuid() == 0)
      launch.argv.insert(launch.argv.end(), {"setpriv", "--reuid=" + std::to_string(kUser),
                                             "--regid=" + std::to_string(kUser), "--clear-groups"});
    launch.argv.insert(launch.argv.end(), {"env", "-i"});
    for (size_t start = 0; start < environment.size();) {
      const size_t end = environment.find('\0', start);
      launch.argv.push_back(environment.substr(start, end - start));
      start = end == std::string::npos ? environment.size() : end + 1;
    }
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.workDir = home_.path();
    launch.outPath = log_ / "out";
    launch.errPath = log_ / "in-session-errors";
    testsupport::Child child(launch);
    EXPECT_EQ(child.waitForExit(20000), 0)
        << argv[0] << ": " << testsupport::readFile(log_ / "in-session-errors");
    return testsupport::readFile(log_ / "out");
  }

  // The desktop program's own settings, whole: the file pcmanfm keeps, xfconf's channel of
  // xfdesktop, and caja's (all of dconf).
  std::string programSettings() {
    switch (GetParam().program) {
      case marvot::DesktopProgram::kPcmanfm:
        return testsupport::readFile(home_ / ".config/pcmanfm/LXDE/desktop-items-0.conf");
      case marvot::DesktopProgram::kXfdesktop:
        return inSession({"xfconf-query", "-c", "xfce4-desktop", "-lv"});
      default:
        return inSession({"dconf", "dump", "/"});
    }
  }

  testsupport::TempDir stage_, home_, extra_, log_;
  std::unique_ptr<testsupport::Child> session_;
};

TEST_P(DesktopSessionLogin, TickedShowsEachDesktopsEntryThroughTheDesktopWindow) {
  tick();
  testsupport::VirtualDisplay display(kWidth, kHeight);
  const auto started = std::chrono::steady_clock::now();
  login();
  ASSERT_TRUE(testsupport::waitUntilByClock(
      kLoginMs,
      [] {
        return desktopProgram() != marvot::DesktopProgram::kNone &&
               screen(desktops().current) == expected(desktops().current);
      }))
      << "program " << static_cast<int>(desktopProgram()) << ", screen "
      << screen(desktops().current) << "\n"
      << log();
  const auto shown = std::chrono::steady_clock::now();
  EXPECT_EQ(desktopProgram(), GetParam().program);
  EXPECT_TRUE(watcherRunning());
  std::printf("%s: the wallpaper shows %lld ms after login\n", GetParam().name,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(shown - started).count()));

  // Every desktop, there and back, twice.
  const long count = desktops().count;
  ASSERT_GE(count, 2) << "the session's window manager publishes its desktops";
  for (long step = 1; step <= 2 * count; ++step) {
    const long desktop = (step * (count - 1)) % count;
    const auto before = std::chrono::steady_clock::now();
    common::runProgram({"wmctrl", "-s", std::to_string(desktop)}, common::ChildOutput::kNull);
    ASSERT_TRUE(testsupport::waitUntilByClock(kSwitchMs,
                                              [&] { return screen(desktop) == expected(desktop); }))
        << "desktop " << desktop << " shows " << screen(desktop) << "\n"
        << log();
    std::printf("%s: desktop %ld shows its entry after %lld ms\n", GetParam().name, desktop,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - before)
                                           .count()));
  }

  // Switched off: the program's own background comes back and the backup goes.
  // The watcher ends at the next switch away (the loop above ended on desktop 0).
  testsupport::writeFile(home_ / ".desktop.conf", "Run=off\n");
  common::runProgram({"wmctrl", "-s", "1"}, common::ChildOutput::kNull);
  EXPECT_TRUE(
      testsupport::waitUntilByClock(kSwitchMs, [] { return !oursOnScreen() && !watcherRunning(); }))
      << "middle " << testsupport::pixelAt("", kMiddleX, kMiddleY) << ", side "
      << testsupport::pixelAt("", kSideX, kSideY) << ", program "
      << static_cast<int>(desktopProgram()) << ", watcher " << watcherRunning() << "\n"
      << testsupport::readFile(home_ / ".brisvel/desktop-settings") << "\n"
      << log();
  EXPECT_TRUE(testsupport::waitUntilByClock(
      kSwitchMs, [&] { return !exists(home_ / ".brisvel/desktop-settings"); }));
}

TEST_P(DesktopSessionLogin, UntickedStartsNothingAndLeavesTheDesktopsSettingsAlone) {
  testsupport::VirtualDisplay display(kWidth, kHeight);
  const auto started = std::chrono::steady_clock::now();
  login();
  ASSERT_TRUE(testsupport::waitUntilByClock(30000, [&] {
    return exists(home_ / "autostarted") && desktopProgram() != marvot::DesktopProgram::kNone;
  })) << log();
  std::printf("%s: autostart entries ran and the desktop window is up %lld ms after login\n",
              GetParam().name,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
  // A ticked login shows the wallpaper well within this; here nothing may come.
  EXPECT_FALSE(testsupport::waitUntilByClock(kLoginMs / 3, [] {
    return watcherRunning() || oursOnScreen();
  })) << screen(0);
  EXPECT_FALSE(exists(home_ / ".brisvel/desktop-settings"));
  EXPECT_EQ(filesHolding(home_ / ".config", home_ / "pics"), std::vector<std::string>{});
}

// The box unticked after a login that had it: the next login gives the program its own
// background back, even though the watcher was ended with the last session.
TEST_P(DesktopSessionLogin, UntickedAfterATickedLoginGivesTheProgramsOwnBackgroundBack) {
  tick();
  {
    testsupport::VirtualDisplay display(kWidth, kHeight);
    login();
    waitForOurs();
    ASSERT_TRUE(testsupport::waitUntil(kSwitchMs, [&] { return exists(backup()); }));
    logOut();
  }
  ASSERT_EQ(unlink((home_ / "Startup/brisvel").c_str()), 0);
  testsupport::VirtualDisplay display(kWidth, kHeight);
  login();
  waitForDesktop();
  EXPECT_TRUE(testsupport::waitUntilByClock(
      kLoginMs, [&] { return !exists(backup()) && settingsWithOurs().empty() && !oursOnScreen(); }))
      << "backup " << exists(backup()) << ", screen " << screen(0) << ", settings "
      << testing::PrintToString(settingsWithOurs()) << "\n"
      << testsupport::readFile(home_ / ".config/pcmanfm/LXDE/desktop-items-0.conf") << log();
  EXPECT_FALSE(watcherRunning());
}

// Removing (or purging) the package while the session runs: the watcher that stays gives
// the program its own background back at once.
TEST_P(DesktopSessionLogin, RemovingTheServiceWhileTheSessionRunsGivesTheBackgroundBack) {
  tick();
  testsupport::VirtualDisplay display(kWidth, kHeight);
  login();
  waitForOurs();
  ASSERT_EQ(unlink((stage_ / "usr/local/bin/marvot").c_str()), 0);
  EXPECT_TRUE(testsupport::waitUntilByClock(
      kSwitchMs,
      [&] { return !exists(backup()) && settingsWithOurs().empty() && !oursOnScreen(); }))
      << "backup " << exists(backup()) << ", screen " << screen(0) << "\n"
      << log();
}

// Removing the package when the user has no session left: the package's removal script
// gives the program its own background back, running the service as that user. The script
// is the package's, its program pointed at the staged one and the login's user in passwd.
TEST_P(DesktopSessionLogin, RemovingThePackageWithNoSessionGivesTheBackgroundBack) {
  tick();
  {
    testsupport::VirtualDisplay display(kWidth, kHeight);
    login();
    waitForOurs();
    ASSERT_TRUE(testsupport::waitUntil(kSwitchMs, [&] { return exists(backup()); }));
    // The backup is on disk before the program's settings change, and the root shows our
    // picture through a desktop window that has not drawn yet: the settings to give back
    // are there once they name our pictures. xfconfd writes its channels out only when it
    // ends in order, which this logout does not let it.
    if (GetParam().program != marvot::DesktopProgram::kXfdesktop) {
      ASSERT_TRUE(testsupport::waitUntilByClock(kSwitchMs, [&] {
        return !settingsWithOurs().empty();
      })) << log();
    }
    logOut();
  }
  ASSERT_TRUE(exists(backup()));
  if (GetParam().program != marvot::DesktopProgram::kXfdesktop) {
    ASSERT_NE(settingsWithOurs(), std::vector<std::string>{});
  }
  std::string script = testsupport::readFile(BRISVEL_SOURCE_DIR "/packaging/prerm");
  const std::string fixed = "program=/usr/bin/marvot\n";
  const size_t at = script.find(fixed);
  ASSERT_NE(at, std::string::npos);
  script.replace(at, fixed.size(), "program=" + stage_ / "usr/local/bin/marvot" + "\n");
  testsupport::writeFile(log_ / "prerm", script);
  chmod((log_ / "prerm").c_str(), 0755);
  testsupport::writeFile(log_ / "passwd", testsupport::readFile("/etc/passwd") +
                                              "brisvel-login:x:" + std::to_string(kUser) + ":" +
                                              std::to_string(kUser) + "::" + home_.path() +
                                              ":/bin/sh\n");
  const common::Captured removed =
      common::captureProgram({"timeout", "60", "unshare", "--mount", "--propagation", "private",
                              "sh", "-ec", "mount --bind \"$1\" /etc/passwd && \"$2\" remove 2>&1",
                              "sh", log_ / "passwd", log_ / "prerm"});
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(exists(backup())) << removed.output;
  EXPECT_EQ(settingsWithOurs(), std::vector<std::string>{}) << removed.output;
}

// Run=on, then off, while the desktop program runs: its settings end exactly as they were,
// with a setting the user never set still unset.
TEST_P(DesktopSessionLogin, OnThenOffLeavesTheProgramsSettingsExactlyAsTheyWere) {
  testsupport::VirtualDisplay display(kWidth, kHeight);
  login();
  waitForDesktop();
  // The session's own start-up writes settings of its own for a while.
  std::string before = programSettings();
  ASSERT_TRUE(testsupport::waitUntilByClock(20000, [&] {
    usleep(1000 * 1000);
    const std::string now = programSettings();
    return std::exchange(before, now) == now;
  }));
  inSession({"marvot"});
  waitForOurs();
  ASSERT_NE(programSettings(), before);
  // The watcher ends at the next switch.
  testsupport::writeFile(home_ / ".desktop.conf", "Run=off\n");
  common::runProgram({"wmctrl", "-s", "1"}, common::ChildOutput::kNull);
  ASSERT_TRUE(testsupport::waitUntilByClock(kSwitchMs, [&] {
    return !oursOnScreen() && !watcherRunning() && !exists(backup());
  })) << log();
  EXPECT_EQ(programSettings(), before);
}

// A link in the backup's place, to a file of the user's: nothing is written through it or
// removed, the program's settings stay the user's, and one message says why.
TEST_P(DesktopSessionLogin, ALinkedBackupIsLeftAloneAndSoAreTheSettings) {
  const std::string notes = home_ / "notes.txt";
  testsupport::writeFile(notes, "the user's notes\n");
  ASSERT_EQ(symlink(notes.c_str(), backup().c_str()), 0);
  tick();
  testsupport::VirtualDisplay display(kWidth, kHeight);
  login();
  waitForDesktop();
  ASSERT_TRUE(testsupport::waitUntilByClock(kLoginMs, [&] {
    return log().find(backup() + " is a symbolic link") != std::string::npos;
  })) << log();
  // A ticked login changes them well within this; here nothing may, and the desktop
  // window (drawn by now) shows the program's own background.
  EXPECT_FALSE(
      testsupport::waitUntilByClock(kLoginMs / 3, [&] { return !settingsWithOurs().empty(); }));
  EXPECT_FALSE(oursOnScreen()) << screen(0);
  testsupport::writeFile(home_ / ".desktop.conf", "Run=off\n");
  common::runProgram({"wmctrl", "-s", "1"}, common::ChildOutput::kNull);
  EXPECT_TRUE(testsupport::waitUntilByClock(kSwitchMs, [] { return !watcherRunning(); }));
  EXPECT_EQ(testsupport::readFile(notes), "the user's notes\n");
  char target[4096] = {};
  EXPECT_GT(readlink(backup().c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), notes);
  const std::string said = log();
  size_t count = 0;
  for (size_t at = said.find(backup() + " is a symbolic link"); at != std::string::npos;
       at = said.find(backup() + " is a symbolic link", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << said;
}

// A backup that names a file the service never wrote: nothing is deleted or given back
// from it; it is set aside whole, with one message naming it.
TEST_P(DesktopSessionLogin, ABackupOfOtherSettingsIsSetAsideAndNothingComesBack) {
  const std::string notes = home_ / "notes.txt";
  testsupport::writeFile(notes, "the user's notes\n");
  const std::string hostile = "pcmanfm\t" + notes + "\tabsent\t\n";
  testsupport::writeFile(backup(), hostile);
  tick();
  testsupport::writeFile(home_ / ".desktop.conf", "Run=off\n");
  testsupport::VirtualDisplay display(kWidth, kHeight);
  login();
  waitForDesktop();
  ASSERT_TRUE(testsupport::waitUntilByClock(kLoginMs, [&] { return !exists(backup()); })) << log();
  EXPECT_EQ(testsupport::readFile(notes), "the user's notes\n");
  EXPECT_EQ(testsupport::readFile(backup() + ".refused"), hostile);
  EXPECT_NE(log().find(backup() + " holds"), std::string::npos) << log();
  // pcmanfm was not sent to its colour mode, nor anything else given back.
  EXPECT_EQ(filesHolding(home_ / ".config", "wallpaper_mode=color"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DesktopSessionLogin,
    ::testing::Values(Session{"LXDE", "startlxde", marvot::DesktopProgram::kPcmanfm},
                      Session{"Xfce", "startxfce4", marvot::DesktopProgram::kXfdesktop},
                      Session{"MATE", "mate-session", marvot::DesktopProgram::kCaja}),
    [](const ::testing::TestParamInfo<Session>& param) { return std::string(param.param.name); });

}  // namespace
