// The service's settings as data, its one reporter, and its command line.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "service/core/report.h"
#include "service/core/settings.h"
#include "tests/service/core_support.h"

namespace {

using namespace servicetest;

// Checks the text that reaches the user: how a message becomes one line, how repeats are held
// back, and what the command line prints. The first test calls reportLine directly, the second
// captures standard error around the limiter, and the last runs the program and compares exit
// status and output.
TEST(Report, OneBoundedLineThatKeepsTheReason) {
  EXPECT_EQ(marvot::reportLine("cannot read /a: No such file"),
            "marvot: cannot read /a: No such file\n");
  EXPECT_EQ(marvot::reportLine("two\nlines\r\tand a tab"), "marvot: two lines  and a tab\n");
  const std::string path = "/" + std::string(1 << 20, 'a');
  const std::string line = marvot::reportLine("cannot read image " + path + ": File name too long");
  // 8 is the length of "marvot: ", and 4 covers the "..." put at the cut plus the newline.
  EXPECT_LE(line.size(), 8 + marvot::kMaxMessageLength + 4);
  EXPECT_EQ(line.rfind("marvot: cannot read image /aaa", 0), 0u);
  EXPECT_NE(line.find("aaa...aaa"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 21), ": File name too long\n") << line;
  // A cut never halves a character: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 400; ++i) accents += "\xc3\xa9";
  const std::string cut = marvot::reportLine(accents);
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), static_cast<gssize>(cut.size()), nullptr));
}

// Standard error is redirected into a file while f runs.
std::string errorsOf(const std::function<void()>& f) {
  testsupport::TempDir dir;
  // Text buffered earlier must go to the real standard error, not into the file.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  FILE* file = std::fopen((dir / "err").c_str(), "w");
  dup2(fileno(file), STDERR_FILENO);
  f();
  // Flushed before the descriptor is switched back, or buffered output of f would miss the file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fclose(file);
  return testsupport::readFile(dir / "err");
}

// The minute runs from the last time a message was printed, not last asked for: "a" at 1030 and
// 1059 is dropped, yet 1060 prints, exactly 60 after 1000. Printing "b" in between does not reset
// the wait for "a".
TEST(Report, TheSameMessageOnceAMinute) {
  marvot::ReportLimiter limiter;
  const std::string said = errorsOf([&] {
    marvot::reportOncePerMinute(limiter, "a", 1000);
    marvot::reportOncePerMinute(limiter, "a", 1030);
    marvot::reportOncePerMinute(limiter, "b", 1031);
    marvot::reportOncePerMinute(limiter, "a", 1059);
    marvot::reportOncePerMinute(limiter, "a", 1060);
  });
  EXPECT_EQ(said, "marvot: a\nmarvot: b\nmarvot: a\n");
}

// A launcher looks at the switch on each way to the screen it tries (GNOME's extension,
// then Xwayland): a file it cannot read is one message, until it has been read again.
TEST(Settings, AFileThatCannotBeReadIsSaidOnceUntilItIsReadAgain) {
  Home home;
  const std::string conf = home / ".desktop.conf";
  EXPECT_TRUE(marvot::serviceOn());
  const auto unreadable = [&conf] {
    ASSERT_EQ(std::remove(conf.c_str()), 0);
    ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
  };
  const std::string said = "marvot: cannot read " + conf + ": Not a regular file\n";
  unreadable();
  EXPECT_EQ(errorsOf([] {
              EXPECT_FALSE(marvot::serviceOn());
              EXPECT_FALSE(marvot::serviceOn());
            }),
            said);
  ASSERT_EQ(rmdir(conf.c_str()), 0);
  home.setRun("on");
  EXPECT_EQ(errorsOf([] { EXPECT_TRUE(marvot::serviceOn()); }), "");
  unreadable();
  EXPECT_EQ(errorsOf([] { EXPECT_FALSE(marvot::serviceOn()); }), said);
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  Home home;
  // No display is needed for any of these, and none is touched.
  testsupport::ScopedEnv noDisplay("DISPLAY", nullptr);
  const Outcome help = runMarvot({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(help.standardOutput.rfind("Usage: marvot [desktop-name]\n", 0), 0u) << help.output;
  EXPECT_NE(help.standardOutput.find("~/.desktop.conf"), std::string::npos);
  EXPECT_EQ(help.output, help.standardOutput) << "nothing on standard error";

  const Outcome version = runMarvot({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "marvot " MARVOT_VERSION "\n");

  // A lone dash counts as an option too, not as a desktop name.
  for (const std::string option : {"-h", "--nonsense", "-"}) {
    const Outcome run = runMarvot({option});
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.output, "marvot: unknown option \"" + option + "\" (see marvot --help)\n");
  }
}

}  // namespace
