// The autostart script's window manager parts, run from the source tree as a
// window manager's startup file runs it: what it writes to the user's
// configuration while the box is ticked and the service is on, what it leaves
// alone, and that it takes its own change out again afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "common/command.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// What the script adds to a fluxbox overlay. The comment must stay word for word:
// the script finds its own lines by it to take them out again.
const std::string kOurs =
    "! brisvel-startup: the wallpaper service draws the root window while Run at Boot is ticked "
    "(this line and the next go when it is unticked)\nbackground: unset\n";
constexpr char kAbsent[] = "\x01";  // the file is not there

struct ScriptCase {
  const char* name;
  const char* wm;    // the script's argument
  bool ticked;       // the Run at Boot link is there
  const char* run;   // the Run= line of ~/.desktop.conf
  const char* file;  // the configuration file, in the home
  std::string before, after;
  bool says;              // a line on standard error
  bool quitsIcewmbg;      // icewmbg --quit was run
  const char* init = "";  // ~/.fluxbox/init
};

void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

class StartupScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(StartupScript, ChangesTheWindowManagersBackgroundSettingOnlyWhileTheServiceRuns) {
  const ScriptCase& c = GetParam();
  TempDir home, bin;
  testsupport::writeFile(home / ".desktop.conf", std::string(c.run) + "\n");
  // The service, and an icewmbg that only notes how it was asked.
  testsupport::makeExecutable(home / "service", "#!/bin/sh\n: > \"$HOME/ran\"\n");
  testsupport::makeExecutable(bin / "icewmbg", "#!/bin/sh\necho \"$*\" >> \"$HOME/icewmbg\"\n");
  if (c.ticked) {
    ASSERT_EQ(mkdir((home / "Startup").c_str(), 0755), 0);
    ASSERT_EQ(symlink((home / "service").c_str(), (home / "Startup/brisvel").c_str()), 0);
  }
  ASSERT_EQ(mkdir((home / ".fluxbox").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home / ".icewm").c_str(), 0755), 0);
  const std::string file = c.file;
  if (file.rfind(".config/icewm/", 0) == 0) {  // the folder icewm prefers when it is there
    ASSERT_EQ(mkdir((home / ".config").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home / ".config/icewm").c_str(), 0755), 0);
  }
  if (*c.init) testsupport::writeFile(home / ".fluxbox/init", c.init);
  if (c.before != kAbsent) testsupport::writeFile(home / c.file, c.before);

  // Standard error with the rest, as the session's log takes both.
  const common::Captured result = common::captureProgram(
      {"sh", "-c", "HOME=\"$1\" PATH=\"$2\" sh \"$3\" \"$4\" 2>&1", "sh", home.path(),
       bin.path() + ":/usr/bin:/bin", BRISVEL_SOURCE_DIR "/data/brisvel-startup", c.wm});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(testsupport::exists(home / "ran"), c.ticked);
  if (c.after == kAbsent)
    EXPECT_FALSE(testsupport::exists(home / c.file)) << testsupport::readFile(home / c.file);
  else
    EXPECT_EQ(testsupport::readFile(home / c.file), c.after);
  EXPECT_EQ(!result.output.empty(), c.says) << result.output;
  EXPECT_EQ(testsupport::readFile(home / "icewmbg"), c.quitsIcewmbg ? "--quit\n" : "");
}

// Without the box, the script only has the service give back a desktop program's
// background it kept changed from an earlier login, and runs nothing when it kept none.
TEST(StartupScriptGiveBack, RunsTheServicesGiveBackOnlyForAKeptBackground) {
  struct Case {
    bool ticked, backup;
    const char* ran;  // what the stand-in service was asked, one line a run
  };
  const Case cases[] = {
      {false, true, "--give-back\n"}, {false, false, ""}, {true, true, "\n"}, {true, false, "\n"}};
  for (const Case& c : cases) {
    TempDir home, bin;
    testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
    const std::string service = "#!/bin/sh\necho \"$*\" >> \"$HOME/ran\"\n";
    testsupport::makeExecutable(bin / "marvot", service);
    testsupport::makeExecutable(home / "service", service);
    if (c.ticked) {
      ASSERT_EQ(mkdir((home / "Startup").c_str(), 0755), 0);
      ASSERT_EQ(symlink((home / "service").c_str(), (home / "Startup/brisvel").c_str()), 0);
    }
    ASSERT_EQ(mkdir((home / ".brisvel").c_str(), 0755), 0);
    if (c.backup) testsupport::writeFile(home / ".brisvel/desktop-settings", "");
    const common::Captured result = common::captureProgram(
        {"sh", "-c", "HOME=\"$1\" PATH=\"$2\" sh \"$3\" 2>&1", "sh", home.path(),
         bin.path() + ":/usr/bin:/bin", BRISVEL_SOURCE_DIR "/data/brisvel-startup"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(testsupport::readFile(home / "ran"), c.ran)
        << "ticked " << c.ticked << ", backup " << c.backup;
  }
}

// icewm-session starts icewmbg before the startup file, and icewmbg reads the quit
// request only after it has painted its background: the service starts after that paint,
// not under it.
TEST(StartupScriptIcewm, StartsTheServiceOnceTheSessionsIcewmbgHasGone) {
  TempDir home, bin;
  testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
  testsupport::makeExecutable(home / "service", "#!/bin/sh\necho service >> \"$HOME/order\"\n");
  ASSERT_EQ(mkdir((home / "Startup").c_str(), 0755), 0);
  ASSERT_EQ(symlink((home / "service").c_str(), (home / "Startup/brisvel").c_str()), 0);
  testsupport::makeExecutable(bin / "icewmbg",
                              "#!/bin/sh\n"
                              "if [ \"$1\" = --quit ]; then : > \"$HOME/quit\"; exit 0; fi\n"
                              "while [ ! -e \"$HOME/quit\" ]; do sleep 0.05; done\n"
                              "sleep 0.3\n"
                              "echo painted >> \"$HOME/order\"\n");
  // The session's icewmbg runs (under its own name) before the script does.
  const common::Captured result = common::captureProgram(
      {"timeout", "30", "sh", "-c",
       "export HOME=\"$1\" PATH=\"$2\"; icewmbg & bg=$!\n"
       "while [ \"$(cat /proc/$bg/comm 2>/dev/null)\" != icewmbg ]; do sleep 0.01; done\n"
       "sh \"$3\" icewm 2>&1; wait",
       "sh", home.path(), bin.path() + ":/usr/bin:/bin",
       BRISVEL_SOURCE_DIR "/data/brisvel-startup"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(testsupport::readFile(home / "order"), "painted\nservice\n");
}

const char kDebianOverlay[] =
    "! The following line will prevent styles from setting the background.\n"
    "! background: none";  // Debian's ends without a newline

INSTANTIATE_TEST_SUITE_P(
    Table, StartupScript,
    ::testing::Values(
        ScriptCase{"FluxboxNoOverlay", "fluxbox", true, "Run=on", ".fluxbox/overlay", kAbsent,
                   kOurs, false, false},
        ScriptCase{"FluxboxDebiansOverlay", "fluxbox", true, "Run=on", ".fluxbox/overlay",
                   kDebianOverlay, std::string(kDebianOverlay) + "\n" + kOurs, false, false},
        ScriptCase{"FluxboxOnce", "fluxbox", true, "Run='on'", ".fluxbox/overlay", "a: 1\n" + kOurs,
                   "a: 1\n" + kOurs, false, false},
        ScriptCase{"FluxboxUsersBackground", "fluxbox", true, "Run=on", ".fluxbox/overlay",
                   "background: aspect\nbackground.pixmap: /p.png\n",
                   "background: aspect\nbackground.pixmap: /p.png\n", true, false},
        ScriptCase{"FluxboxUsersBackgroundAfterOurs", "fluxbox", true, "Run=on", ".fluxbox/overlay",
                   kOurs + "background: solid\n", "background: solid\n", true, false},
        ScriptCase{"FluxboxRunWithComment", "fluxbox", true, "Run=on # from the editor",
                   ".fluxbox/overlay", kAbsent, kOurs, false, false},
        ScriptCase{"FluxboxRunUnclosedQuote", "fluxbox", true, "Run=\"on", ".fluxbox/overlay",
                   kAbsent, kAbsent, false, false},
        ScriptCase{"FluxboxServiceOff", "fluxbox", true, "Run=off", ".fluxbox/overlay",
                   "a: 1\n" + kOurs, "a: 1\n", false, false},
        ScriptCase{"FluxboxUnticked", "fluxbox", false, "Run=on", ".fluxbox/overlay",
                   "a: 1\n" + kOurs + "b: 2\n", "a: 1\nb: 2\n", false, false},
        ScriptCase{"FluxboxUntickedOursAlone", "fluxbox", false, "Run=on", ".fluxbox/overlay",
                   kOurs, kAbsent, false, false},
        ScriptCase{"FluxboxUntickedNoOverlay", "fluxbox", false, "Run=on", ".fluxbox/overlay",
                   kAbsent, kAbsent, false, false},
        ScriptCase{"FluxboxOverlayNamedByInit", "fluxbox", true, "Run=\"on\"", ".fluxbox/mine",
                   kAbsent, kOurs, false, false, "session.styleOverlay:\t~/.fluxbox/mine\n"},
        ScriptCase{"NoWindowManager", "", true, "Run=on", ".fluxbox/overlay", kAbsent, kAbsent,
                   false, false},
        ScriptCase{"IcewmQuitsIcewmbg", "icewm", true, "Run=on", ".icewm/preferences",
                   "# DesktopBackgroundImage=\"\"\n", "# DesktopBackgroundImage=\"\"\n", false,
                   true},
        ScriptCase{"IcewmUsersBackground", "icewm", true, "Run=on", ".icewm/prefoverride",
                   "DesktopBackgroundColor=\"rgb:10/20/30\"\n",
                   "DesktopBackgroundColor=\"rgb:10/20/30\"\n", true, false},
        ScriptCase{"IcewmUsersBackgroundInConfigFolder", "icewm", true, "Run=on",
                   ".config/icewm/preferences", "DesktopBackgroundImage=\"/p.png\"\n",
                   "DesktopBackgroundImage=\"/p.png\"\n", true, false},
        ScriptCase{"IcewmServiceOff", "icewm", true, "Run=off", ".icewm/preferences", kAbsent,
                   kAbsent, false, false},
        ScriptCase{"IcewmUnticked", "icewm", false, "Run=on", ".icewm/preferences", kAbsent,
                   kAbsent, false, false}),
    [](const ::testing::TestParamInfo<ScriptCase>& test) { return std::string(test.param.name); });

}  // namespace
