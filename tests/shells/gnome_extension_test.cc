// The real service on GNOME Shell's Wayland session, following the workspaces through the
// package's extension with no X connection: each workspace's entry on the screen, no
// Xwayland started for it under a user manager, the user's enabled-extensions back exactly
// once the service is switched off, and a program holding the extension's bus name in
// the shell's stead ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shells/shell_pictures.h"
#include "tests/support/child.h"
#include "tests/support/headless_gnome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kShowMs = 10000;
constexpr int kLookX = HeadlessGnome::kWidth * 5 / 8, kLookY = HeadlessGnome::kHeight * 3 / 8;
const std::uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
// Where the session finds system extensions besides /usr/share, as an installed package's.
constexpr char kSystemData[] = "system-data";
// The user's own list: one extension of theirs, which the service must give back as it is.
constexpr char kUsersExtensions[] =
    "['workspace-switch@tests.brisvel.org', 'workspace-switch-45@tests.brisvel.org']";

// Each extension folder of the package (and the tests' own switcher) where the session's
// shell finds system extensions at its start.
void installExtensions(HeadlessGnome& session) {
  for (const std::string& folder : {std::string(EXTENSIONS_DIR), std::string(SWITCHER_DIR)})
    for (const std::string& uuid : testsupport::folderEntries(folder))
      for (const std::string& file : testsupport::folderEntries(folder + "/" + uuid))
        session.writeHomeFile(
            std::string(kSystemData) + "/gnome-shell/extensions/" + uuid + "/" + file,
            testsupport::readFile(folder + "/" + uuid + "/" + file));
  session.addEnvironment("XDG_DATA_DIRS=" + session / kSystemData + ":/usr/local/share:/usr/share");
}

std::vector<std::string> userSettings() {
  return {"org.gnome.desktop.background picture-options 'zoom'",
          std::string("org.gnome.shell enabled-extensions ") + kUsersExtensions};
}

void writeList(const HeadlessGnome& session, const std::string& run) {
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < std::size(kColours); ++i) {
    const std::string name = "pictures/" + std::to_string(i) + ".png";
    session.writeHomeFile(name, shelltest::png(kColours[i]));
    list += "Stretch : " + session / name + "\n";
  }
  session.writeHomeFile(".brisvel/brisvel.lst", list);
  session.writeHomeFile(".desktop.conf", "Run=" + run + "\n");
}

std::uint32_t looked(const HeadlessGnome& session) {
  const testsupport::Screenshot shot = session.capture();
  return shot.pixels.empty() ? 0x808080 : shot.at(kLookX, kLookY);
}

bool shows(const HeadlessGnome& session, std::uint32_t rgb) {
  return testsupport::waitUntilByClock(kShowMs,
                                       [&] { return shelltest::near(looked(session), rgb); });
}

// The command lines of the user's marvot processes, each word followed by a blank.
std::vector<std::string> marvotCommands(const HeadlessGnome& session) {
  std::vector<std::string> commands;
  for (pid_t pid : testsupport::userProcesses(session.uid(), "marvot")) {
    std::string command = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : command)
      if (c == '\0') c = ' ';
    commands.push_back(command);
  }
  return commands;
}

bool followsByExtension(const HeadlessGnome& session) {
  const std::vector<std::string> commands = marvotCommands(session);
  return commands.size() == 1 && commands[0].find("--gnome-extension-watcher") != std::string::npos;
}

// Through the tests' own extension: no X client, so that none starts Xwayland.
void switchTo(const HeadlessGnome& session, int workspace) {
  session.run({"gdbus", "call", "--session", "--timeout", "5", "-d",
               "org.brisvel.Tests.WorkspaceSwitch", "-o", "/org/brisvel/Tests/WorkspaceSwitch",
               "-m", "org.brisvel.Tests.WorkspaceSwitch.SwitchTo", std::to_string(workspace)});
}

// The service run once as the session's user: its exit status and what it said.
struct Said {
  int status = -1;
  std::string errors;
};

Said runService(const HeadlessGnome& session) {
  testsupport::Launch launch = session.launch({session.userCopy(MARVOT_PROGRAM)});
  launch.errPath = session / "marvot.err";
  testsupport::Child service(launch);
  Said said;
  said.status = service.waitForExit(60000);
  said.errors = testsupport::readFile(launch.errPath);
  return said;
}

// The user's extensions and background exactly as they were (background: the schema's
// keys before), no watcher left and no backup.
void expectAllGivenBack(const HeadlessGnome& session, const std::string& background) {
  EXPECT_TRUE(testsupport::waitUntilByClock(kShowMs, [&] {
    return session.setting("org.gnome.shell", "enabled-extensions") == kUsersExtensions &&
           session.settings("org.gnome.desktop.background") == background &&
           !session.userSet("org.gnome.desktop.background", "picture-uri");
  })) << session.setting("org.gnome.shell", "enabled-extensions");
  EXPECT_TRUE(
      testsupport::waitUntilByClock(kShowMs, [&] { return marvotCommands(session).empty(); }));
  EXPECT_FALSE(testsupport::exists(session / ".brisvel/desktop-settings"));
}

class GnomeExtension : public ::testing::TestWithParam<GnomeShell> {};

TEST_P(GnomeExtension, EachWorkspaceShowsItsEntryAndRunOffGivesTheUsersExtensionsBack) {
  HeadlessGnome session(GetParam(), userSettings(), installExtensions);
  const std::string background = session.settings("org.gnome.desktop.background");
  writeList(session, "on");

  const Said started = runService(session);
  EXPECT_EQ(started.status, 0) << started.errors;
  EXPECT_EQ(started.errors, "");
  EXPECT_TRUE(followsByExtension(session)) << testing::PrintToString(marvotCommands(session));
  EXPECT_TRUE(shows(session, kColours[0])) << std::hex << looked(session);

  const int switches[] = {1, 2, 3, 0, 2, 1, 0};
  int right = 0;
  for (int workspace : switches) {
    switchTo(session, workspace);
    if (shows(session, kColours[workspace])) ++right;
  }
  EXPECT_EQ(right, static_cast<int>(std::size(switches)));
  // Under a user manager mutter starts Xwayland for the first X client only.
  if (GetParam() == GnomeShell::kGnomeUserManagerWayland) {
    EXPECT_TRUE(testsupport::userProcesses(session.uid(), "Xwayland").empty());
  }

  session.writeHomeFile(".desktop.conf", "Run=off\n");
  expectAllGivenBack(session, background);
}

// A program that takes the extension's name before the shell can is not the shell: the
// service takes the Xwayland route and says why, and the user's list is theirs again at once.
TEST(GnomeExtensionStandIn, AProgramHoldingTheNameInTheShellsSteadIsNotFollowed) {
  HeadlessGnome session(GnomeShell::kShellWayland, userSettings(), installExtensions);
  writeList(session, "on");
  testsupport::Launch launch = session.launch({session.userCopy(STAND_IN_PROGRAM)});
  launch.outPath = session / "stand-in.out";
  testsupport::Child standIn(launch);
  ASSERT_TRUE(testsupport::waitUntilByClock(
      kShowMs, [&] { return testsupport::readFile(session / "stand-in.out") == "owned\n"; }));

  const Said started = runService(session);
  EXPECT_EQ(started.status, 0) << started.errors;
  EXPECT_NE(started.errors.find("held by a program that is not GNOME Shell"), std::string::npos)
      << started.errors;
  EXPECT_NE(started.errors.find("read on Xwayland instead"), std::string::npos) << started.errors;
  EXPECT_EQ(session.setting("org.gnome.shell", "enabled-extensions"), kUsersExtensions);
  EXPECT_EQ(testsupport::readFile(session / ".brisvel/desktop-settings")
                .find("org.gnome.shell enabled-extensions"),
            std::string::npos);
  // The stand-in says workspace 2; the shell shows workspace 0, and so does the wallpaper.
  EXPECT_TRUE(shows(session, kColours[0])) << std::hex << looked(session);
  switchTo(session, 1);
  EXPECT_TRUE(shows(session, kColours[1])) << std::hex << looked(session);
}

// The lock screen's session mode, entered and left as the shell's screen shield does (the
// shield itself needs a display manager's login session).
void lockScreen(const HeadlessGnome& session, bool locked) {
  session.run({"gdbus", "call", "--session", "--timeout", "5", "-d",
               "org.brisvel.Tests.WorkspaceSwitch", "-o", "/org/brisvel/Tests/WorkspaceSwitch",
               "-m", "org.brisvel.Tests.WorkspaceSwitch.Lock", locked ? "true" : "false"});
}

bool extensionOnBus(const HeadlessGnome& session) {
  const common::Captured reply =
      session.run({"gdbus", "call", "--session", "--timeout", "5", "-d", "org.freedesktop.DBus",
                   "-o", "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                   "org.brisvel.Marvot.Workspace"});
  return reply.output.find("true") != std::string::npos;
}

// GNOME turns user extensions off while the screen is locked, so the extension leaves the
// bus: the watcher waits it out, keeps the user's values aside, and follows the
// workspaces again once the screen is unlocked.
TEST(GnomeExtensionLocked, TheWatcherWaitsOutTheLockScreenAndFollowsAgain) {
  HeadlessGnome session(GnomeShell::kShellWayland, userSettings(), installExtensions);
  writeList(session, "on");
  const Said started = runService(session);
  ASSERT_EQ(started.status, 0) << started.errors;
  ASSERT_TRUE(shows(session, kColours[0])) << std::hex << looked(session);
  const std::vector<pid_t> watcher = testsupport::userProcesses(session.uid(), "marvot");
  const std::string enabled = session.setting("org.gnome.shell", "enabled-extensions");

  lockScreen(session, true);
  ASSERT_TRUE(testsupport::waitUntilByClock(kShowMs, [&] { return !extensionOnBus(session); }))
      << "the lock screen left the extension on";
  // Two of the watcher's looks at the bus while the screen stays locked.
  usleep(4500 * 1000);
  EXPECT_EQ(testsupport::userProcesses(session.uid(), "marvot"), watcher);
  EXPECT_EQ(session.setting("org.gnome.shell", "enabled-extensions"), enabled);

  lockScreen(session, false);
  ASSERT_TRUE(testsupport::waitUntilByClock(kShowMs, [&] { return extensionOnBus(session); }));
  for (int workspace : {2, 1}) {
    switchTo(session, workspace);
    EXPECT_TRUE(shows(session, kColours[workspace])) << std::hex << looked(session);
  }
  EXPECT_EQ(testsupport::userProcesses(session.uid(), "marvot"), watcher);
}

// How the service's time in a session ends, other than Run=off.
enum class Ending {
  kPackageRemoved,     // its program file goes, as a removal or purge takes it
  kSessionEnds,        // the watcher is told to stop, as at logout
  kKilledThenGiveBack  // killed, then the give-back that unticking and removal run
};

class GnomeExtensionEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(GnomeExtensionEnding, GivesTheUsersExtensionsAndBackgroundBackExactly) {
  HeadlessGnome session(GnomeShell::kShellWayland, userSettings(), installExtensions);
  const std::string background = session.settings("org.gnome.desktop.background");
  writeList(session, "on");
  const std::string program = session.userCopy(MARVOT_PROGRAM);
  testsupport::Launch launch = session.launch({program});
  launch.errPath = session / "marvot.err";
  ASSERT_EQ(testsupport::Child(launch).waitForExit(60000), 0)
      << testsupport::readFile(launch.errPath);
  ASSERT_TRUE(followsByExtension(session));
  ASSERT_TRUE(shows(session, kColours[0]));
  ASSERT_NE(session.setting("org.gnome.shell", "enabled-extensions"), kUsersExtensions);

  const std::vector<pid_t> watcher = testsupport::userProcesses(session.uid(), "marvot");
  ASSERT_EQ(watcher.size(), 1u);
  switch (GetParam()) {
    case Ending::kPackageRemoved:
      ASSERT_EQ(unlink(program.c_str()), 0);
      break;
    case Ending::kSessionEnds:
      ASSERT_EQ(kill(watcher[0], SIGTERM), 0);
      break;
    case Ending::kKilledThenGiveBack:
      ASSERT_EQ(kill(watcher[0], SIGKILL), 0);
      ASSERT_TRUE(
          testsupport::waitUntilByClock(kShowMs, [&] { return marvotCommands(session).empty(); }));
      EXPECT_EQ(session.run({program, "--give-back"}).status, 0);
      break;
  }
  expectAllGivenBack(session, background);
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
  static const char* const kNames[] = {"PackageRemoved", "SessionEnds", "KilledThenGiveBack"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, GnomeExtensionEnding,
                         ::testing::Values(Ending::kPackageRemoved, Ending::kSessionEnds,
                                           Ending::kKilledThenGiveBack),
                         endingName);

// A shell told to skip its version checks would accept either form; it gets the one it
// loads.
TEST(GnomeExtensionVersionChecksOff, TheFormTheShellLoadsIsTurnedOn) {
  std::vector<std::string> settings = userSettings();
  settings.push_back("org.gnome.shell disable-extension-version-validation true");
  HeadlessGnome session(GnomeShell::kShellWayland, settings, installExtensions);
  writeList(session, "on");
  const Said started = runService(session);
  EXPECT_EQ(started.status, 0) << started.errors;
  EXPECT_EQ(started.errors, "");
  EXPECT_TRUE(followsByExtension(session)) << testing::PrintToString(marvotCommands(session));
  switchTo(session, 2);
  EXPECT_TRUE(shows(session, kColours[2])) << std::hex << looked(session);
}

// Where the extension cannot serve, the service says why, changes no extension setting of
// the user's and shows the entries on Xwayland.
struct Refusal {
  const char* name;
  const char* setting;  // the user's, before the session; "" for none
  bool installed;       // the package's extension where the shell finds it
  const char* said;
};

const Refusal kRefusals[] = {
    {"NotInstalled", "", false, "is not installed"},
    {"UserExtensionsOff", "org.gnome.shell disable-user-extensions true", true,
     "extensions are switched off (org.gnome.shell disable-user-extensions)"},
    {"DisabledByTheUser",
     "org.gnome.shell disabled-extensions "
     "['marvot-workspace-43@brisvel.org', 'marvot-workspace@brisvel.org']",
     true, "is switched off (org.gnome.shell disabled-extensions)"},
};

class GnomeExtensionRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(GnomeExtensionRefused, SaysWhyAndReadsTheWorkspacesOnXwayland) {
  std::vector<std::string> settings = userSettings();
  if (*GetParam().setting) settings.push_back(GetParam().setting);
  HeadlessGnome session(GnomeShell::kShellWayland, settings, [&](HeadlessGnome& gnome) {
    if (GetParam().installed) installExtensions(gnome);
  });
  // The shell writes keys of its own there meanwhile (its welcome dialog's).
  const auto extensionKeys = [&] {
    std::string values;
    for (const char* key : {"enabled-extensions", "disabled-extensions", "disable-user-extensions"})
      values += session.setting("org.gnome.shell", key) + "\n";
    return values;
  };
  const std::string before = extensionKeys();
  writeList(session, "on");
  const Said started = runService(session);
  EXPECT_EQ(started.status, 0) << started.errors;
  EXPECT_NE(started.errors.find(GetParam().said), std::string::npos) << started.errors;
  EXPECT_NE(started.errors.find("read on Xwayland instead"), std::string::npos) << started.errors;
  EXPECT_EQ(extensionKeys(), before);
  EXPECT_TRUE(shows(session, kColours[0])) << std::hex << looked(session);
}

INSTANTIATE_TEST_SUITE_P(Refusals, GnomeExtensionRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& refusal) {
                           return std::string(refusal.param.name);
                         });

std::vector<GnomeShell> shells() {
  std::vector<GnomeShell> shells = {GnomeShell::kShellWayland};
  if (testsupport::userManagerLoginRuns()) shells.push_back(GnomeShell::kGnomeUserManagerWayland);
  return shells;
}

INSTANTIATE_TEST_SUITE_P(Shells, GnomeExtension, ::testing::ValuesIn(shells()),
                         [](const ::testing::TestParamInfo<GnomeShell>& shellParam) {
                           std::string name = testsupport::shellName(shellParam.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
