// A login to GNOME (X11 and Wayland), GNOME Flashback and Cinnamon through their own session
// managers, which start what the XDG autostart folders hold: the project's autostart entry and
// script, with "Run at Boot" ticked (the link in ~/Startup) or not. The link names the service's
// copy where the test user may run it, in place of the installed /opt/bin/marvot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shells/shell_pictures.h"
#include "tests/support/headless_gnome.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kLoginMs = 20000;
constexpr int kSwitchMs = 10000;
constexpr int kLookX = HeadlessGnome::kWidth * 5 / 8, kLookY = HeadlessGnome::kHeight * 3 / 8;
const std::uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

using shelltest::backgroundSchema;
using shelltest::near;
using shelltest::png;

std::uint32_t looked(const HeadlessGnome& session) {
  const testsupport::Screenshot shot = session.capture();
  return shot.pixels.empty() ? 0x808080 : shot.at(kLookX, kLookY);
}

// The home as the editor leaves it, the project's autostart entry where the session looks
// for autostart entries, and a marker entry that tells when the session has run them.
void prepareLogin(HeadlessGnome& session, bool ticked) {
  std::string list = "# wallpapers\n";
  for (int k = 0; k < 4; ++k) {
    const std::string picture = "pictures/" + std::to_string(k) + ".png";
    session.writeHomeFile(picture, png(kColours[k]));
    list += "Stretch : " + session / picture + "\n";
  }
  session.writeHomeFile(".brisvel/brisvel.lst", list);
  session.writeHomeFile(".desktop.conf", "Run=on\n");
  const std::string startup = session.userCopy(STARTUP_SCRIPT);
  std::string entry = testsupport::readFile(STARTUP_ENTRY);
  for (size_t at; (at = entry.find("@STARTUP_PROGRAM@")) != std::string::npos;)
    entry.replace(at, 17, startup);
  session.writeHomeFile("xdg/autostart/brisvel-startup.desktop", entry);
  session.writeHomeFile("xdg/autostart/marker.desktop",
                        "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                            session / "autostarted" + "\n");
  session.addEnvironment("XDG_CONFIG_DIRS=" + session / "xdg" + ":/etc/xdg");
  if (!ticked) return;
  session.writeHomeFile("Startup/.keep", "");
  const std::string link = session / "Startup/brisvel";
  ASSERT_EQ(symlink(session.userCopy(MARVOT_PROGRAM).c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), session.uid(), session.uid()), 0);
}

// The Wayland display a process was started with, from its environment; "" when none.
std::string waylandDisplayOf(pid_t pid) {
  const std::string environ = testsupport::readFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string mark = std::string(1, '\0') + "WAYLAND_DISPLAY=";
  const size_t at = ('\0' + environ).find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size() - 1;
  return environ.substr(start, environ.find('\0', start) - start);
}

// Whether GNOME Shell runs as the user manager's unit, as a login through one runs it.
bool shellIsAUserUnit(const HeadlessGnome& session) {
  for (pid_t shell : testsupport::userProcesses(session.uid(), "gnome-shell"))
    if (testsupport::readFile("/proc/" + std::to_string(shell) + "/cgroup")
            .find("/org.gnome.Shell@wayland.service") != std::string::npos)
      return true;
  return false;
}

class ShellLogin : public ::testing::TestWithParam<GnomeShell> {};

TEST_P(ShellLogin, TickedTheSessionStartsTheServiceAndEachWorkspaceShowsItsEntry) {
  testsupport::onceMoreIfTheShellCrashed([&](std::string& crash) {
    HeadlessGnome session(GetParam(), {}, [](HeadlessGnome& s) { prepareLogin(s, true); });
    session.reportCrashTo(&crash);
    EXPECT_TRUE(
        testsupport::waitUntilByClock(kLoginMs, [&] { return near(looked(session), kColours[0]); }))
        << std::hex << looked(session);
    const std::vector<pid_t> watchers = testsupport::userProcesses(session.uid(), "marvot");
    ASSERT_FALSE(watchers.empty());
    // The service was started into the session the login made, Wayland's where it is one.
    EXPECT_EQ(waylandDisplayOf(watchers.front()),
              GetParam() == GnomeShell::kGnomeSessionWayland ||
                      GetParam() == GnomeShell::kGnomeUserManagerWayland
                  ? "wayland-gnome"
                  : "");
    EXPECT_EQ(shellIsAUserUnit(session), GetParam() == GnomeShell::kGnomeUserManagerWayland);
    // As many as the session has.
    const int count = session.workspaceCount();
    EXPECT_GE(count, 2);
    for (int step = 1; step <= count; ++step) {
      const int workspace = step % count;
      session.switchTo(workspace);
      EXPECT_TRUE(testsupport::waitUntilByClock(
          kSwitchMs, [&] { return near(looked(session), kColours[workspace % 4]); }))
          << workspace << ": " << std::hex << looked(session);
    }
  });
}

TEST_P(ShellLogin, UntickedNothingStartsAndTheBackgroundIsTheUsers) {
  testsupport::onceMoreIfTheShellCrashed([&](std::string& crash) {
    const std::string schema = backgroundSchema(GetParam());
    HeadlessGnome session(GetParam(), {schema + " picture-options 'zoom'"},
                          [](HeadlessGnome& s) { prepareLogin(s, false); });
    session.reportCrashTo(&crash);
    const std::string before = session.settings(schema);
    ASSERT_TRUE(testsupport::waitUntilByClock(
        kLoginMs, [&] { return testsupport::exists(session / "autostarted"); }));
    // Well past the time a ticked login shows its picture in.
    EXPECT_FALSE(testsupport::waitUntilByClock(4000, [&] {
      return !testsupport::userProcesses(session.uid(), "marvot").empty() ||
             near(looked(session), kColours[0]);
    }));
    EXPECT_EQ(session.settings(schema), before);
  });
}

// A logout ends the watcher before it can give anything back; the next login, unticked,
// has the service give the user's values back (the autostart script run as that login
// runs it, the service found on the search path).
TEST_P(ShellLogin, UntickedAfterATickedLoginTheUsersOwnValuesComeBack) {
  testsupport::onceMoreIfTheShellCrashed([&](std::string& crash) {
    const std::string schema = backgroundSchema(GetParam());
    HeadlessGnome session(GetParam(), {schema + " picture-options 'zoom'"},
                          [](HeadlessGnome& s) { prepareLogin(s, true); });
    session.reportCrashTo(&crash);
    const std::string userOptions = "'zoom'";
    ASSERT_TRUE(
        testsupport::waitUntilByClock(kLoginMs, [&] { return near(looked(session), kColours[0]); }))
        << std::hex << looked(session) << ", watchers "
        << testsupport::userProcesses(session.uid(), "marvot").size() << ", autostarted "
        << testsupport::exists(session / "autostarted") << ", " << session.settings(schema);
    ASSERT_TRUE(testsupport::exists(session / ".brisvel/desktop-settings"));
    for (pid_t watcher : testsupport::userProcesses(session.uid(), "marvot"))
      kill(watcher, SIGKILL);
    ASSERT_TRUE(testsupport::waitUntilByClock(
        kSwitchMs, [&] { return testsupport::userProcesses(session.uid(), "marvot").empty(); }));
    EXPECT_NE(session.setting(schema, "picture-options"), userOptions);

    // The copy the ticked login ran, not written again: a watcher still ending could hold it
    // busy, and the autostart script's copy stays as the session ran it.
    char target[4096] = {};
    ASSERT_GT(readlink((session / "Startup/brisvel").c_str(), target, sizeof target - 1), 0);
    const std::string service = target;
    ASSERT_EQ(unlink((session / "Startup/brisvel").c_str()), 0);
    const common::Captured login =
        session.run({"env", "PATH=" + service.substr(0, service.rfind('/')) + ":/usr/bin:/bin",
                     service.substr(0, service.rfind('/')) + "/brisvel-startup"});
    EXPECT_EQ(login.status, 0) << login.output;
    EXPECT_EQ(session.setting(schema, "picture-options"), userOptions);
    EXPECT_TRUE(session.userSet(schema, "picture-options"));
    for (const char* key : {"picture-uri", "primary-color", "color-shading-type"})
      EXPECT_FALSE(session.userSet(schema, key)) << key;
    EXPECT_FALSE(testsupport::exists(session / ".brisvel/desktop-settings"));
    EXPECT_TRUE(testsupport::userProcesses(session.uid(), "marvot").empty());
  });
}

// GNOME's Wayland login through a systemd user manager where the machine has one to start.
std::vector<GnomeShell> logins() {
  std::vector<GnomeShell> shells = {GnomeShell::kGnomeSessionX11, GnomeShell::kGnomeSessionWayland,
                                    GnomeShell::kCinnamon, GnomeShell::kFlashbackSession};
  if (testsupport::userManagerLoginRuns()) shells.push_back(GnomeShell::kGnomeUserManagerWayland);
  return shells;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellLogin, ::testing::ValuesIn(logins()),
                         [](const ::testing::TestParamInfo<GnomeShell>& sessionParam) {
                           std::string name = testsupport::shellName(sessionParam.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
