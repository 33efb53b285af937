// The real service in real headless shell sessions (GNOME Shell on X11 and on Wayland,
// GNOME Flashback, Cinnamon), as an unprivileged user: what the screen shows at the start
// and after each switch by the desktop's own means, and the user's own background
// settings back exactly once the service is switched off.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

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

constexpr int kShowMs = 10000;
// Where the screen is looked at: off the panels and top bars of all four.
constexpr int kLookX = HeadlessGnome::kWidth * 5 / 8, kLookY = HeadlessGnome::kHeight * 3 / 8;

struct Entry {
  const char* file;
  std::uint32_t rgb;
};
const Entry kEntries[] = {{"red.png", 0xff0000},
                          {"green.png", 0x00ff00},
                          {"blue.png", 0x0000ff},
                          {"yellow.png", 0xffff00}};

using shelltest::backgroundSchema;
using shelltest::near;
using shelltest::png;

class ShellSession : public ::testing::TestWithParam<GnomeShell> {
 protected:
  // The user's own choices, made before the shell starts.
  std::vector<std::string> userSettings() const {
    const std::string schema = backgroundSchema(GetParam());
    return {schema + " picture-options 'zoom'", schema + " primary-color '#123456'"};
  }

  void writeList(const HeadlessGnome& session, const std::string& run) const {
    std::string list = "# wallpapers\n";
    for (const Entry& entry : kEntries) {
      session.writeHomeFile("pictures/" + std::string(entry.file), png(entry.rgb));
      list += "Stretch : " + session / ("pictures/" + std::string(entry.file)) + "\n";
    }
    session.writeHomeFile(".brisvel/brisvel.lst", list);
    session.writeHomeFile(".desktop.conf", "Run=" + run + "\n");
  }

  static std::uint32_t looked(const HeadlessGnome& session) {
    const testsupport::Screenshot shot = session.capture();
    return shot.pixels.empty() ? 0x808080 : shot.at(kLookX, kLookY);
  }

  static bool shows(const HeadlessGnome& session, std::uint32_t rgb) {
    return testsupport::waitUntilByClock(kShowMs, [&] { return near(looked(session), rgb); });
  }
};

TEST_P(ShellSession, EachWorkspaceShowsItsEntryAndSwitchingOffGivesTheUsersValuesBack) {
  testsupport::onceMoreIfTheShellCrashed([&](std::string& crash) {
    HeadlessGnome session(GetParam(), userSettings());
    session.reportCrashTo(&crash);
    const std::string schema = backgroundSchema(GetParam());
    const std::string before = session.settings(schema);
    ASSERT_FALSE(session.userSet(schema, "picture-uri"));
    writeList(session, "on");

    const common::Captured started = session.run({session.userCopy(MARVOT_PROGRAM)});
    EXPECT_EQ(started.status, 0) << started.output;
    EXPECT_TRUE(shows(session, kEntries[0].rgb)) << std::hex << looked(session);

    const int switches[] = {1, 2, 3, 0, 2, 1, 0};
    int right = 0;
    for (int workspace : switches) {
      session.switchTo(workspace);
      ASSERT_TRUE(testsupport::waitUntilByClock(
          kShowMs, [&] { return session.currentWorkspace() == workspace; }));
      if (shows(session, kEntries[workspace].rgb)) ++right;
    }
    EXPECT_EQ(right, static_cast<int>(std::size(switches)));

    // The watcher looks at the settings file every two seconds.
    session.writeHomeFile(".desktop.conf", "Run=off\n");
    EXPECT_TRUE(testsupport::waitUntilByClock(kShowMs, [&] {
      return session.settings(schema) == before && !session.userSet(schema, "picture-uri");
    })) << session.settings(schema);
    EXPECT_TRUE(session.userSet(schema, "picture-options"));
    EXPECT_FALSE(testsupport::exists(session / ".brisvel/desktop-settings"));
  });
}

// What earns a second session is the launcher's fallback after cinnamon dies of a signal,
// which a healthy session never shows.
// SIGABRT, which cinnamon does not catch, ends it as its driver's fault does; a SIGSEGV
// sent from outside goes to a handler of its own instead.
TEST(ShellCrash, CinnamonDyingOfASignalIsKnownAsACrashAndAHealthySessionIsNot) {
  const HeadlessGnome session(GnomeShell::kCinnamon);
  EXPECT_EQ(session.shellCrash(), "");
  const std::vector<pid_t> shells = testsupport::userProcesses(session.uid(), "cinnamon");
  ASSERT_EQ(shells.size(), 1u);
  ASSERT_EQ(kill(shells[0], SIGABRT), 0);
  EXPECT_TRUE(
      testsupport::waitUntilByClock(kShowMs, [&] { return !session.shellCrash().empty(); }));
}

int attempts = 0;

// An attempt that fails, and says its shell crashed in the first `crashes` of its runs.
void failingAttempt(std::string& crash, int crashes) {
  ++attempts;
  if (attempts <= crashes) crash = "crashed";
  ADD_FAILURE() << "wrong picture in attempt " << attempts;
}

TEST(ShellCrash, OnlyACrashEarnsASecondSessionAndOnlyItsFailuresCount) {
  attempts = 0;
  testsupport::onceMoreIfTheShellCrashed([](std::string& crash) {
    ++attempts;
    if (attempts == 1) {
      crash = "crashed";
      ADD_FAILURE() << "not counted";
    }
  });
  EXPECT_EQ(attempts, 2);

  attempts = 0;
  EXPECT_NONFATAL_FAILURE(
      testsupport::onceMoreIfTheShellCrashed([](std::string& crash) { failingAttempt(crash, 0); }),
      "wrong picture in attempt 1");
  EXPECT_EQ(attempts, 1);

  attempts = 0;
  EXPECT_NONFATAL_FAILURE(
      testsupport::onceMoreIfTheShellCrashed([](std::string& crash) { failingAttempt(crash, 1); }),
      "wrong picture in attempt 2");
  EXPECT_EQ(attempts, 2);

  attempts = 0;
  EXPECT_NONFATAL_FAILURE(testsupport::onceMoreIfTheShellCrashed([](std::string& crash) {
                            ++attempts;
                            crash = "crashed";
                          }),
                          "crashed in the second session too");
  EXPECT_EQ(attempts, 2);
}

// And GNOME on Wayland under a systemd user manager where the machine can start one: there
// mutter may leave Xwayland down until an X client comes, and the service is the first.
std::vector<GnomeShell> shells() {
  std::vector<GnomeShell> shells = {GnomeShell::kShellX11, GnomeShell::kShellWayland,
                                    GnomeShell::kFlashback, GnomeShell::kCinnamon};
  if (testsupport::userManagerLoginRuns()) shells.push_back(GnomeShell::kGnomeUserManagerWayland);
  return shells;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellSession, ::testing::ValuesIn(shells()),
                         [](const ::testing::TestParamInfo<GnomeShell>& shellParam) {
                           std::string name = testsupport::shellName(shellParam.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
