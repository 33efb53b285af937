// --help and --version of the three programs, run as a user would, without a display:
// each answers and exits 0, and every other command line keeps its old meaning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

constexpr int kDeadlineMs = 20000;

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

// The program with no display, neither X nor Wayland, so that any window it tried
// to open would end it with the toolkit's complaint instead.
Outcome runWithoutDisplay(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {}) {
  TempDir dir;
  testsupport::Launch launch;
  launch.argv = argv;
  launch.env = env;
  launch.env["DISPLAY"] = std::nullopt;
  launch.env["WAYLAND_DISPLAY"] = std::nullopt;
  launch.env["HOME"] = dir.path();
  launch.outPath = dir / "out";
  launch.errPath = dir / "err";
  Outcome outcome;
  {
    testsupport::Child child(launch);
    outcome.status = child.waitForExit(kDeadlineMs);
  }
  outcome.output = readFile(dir / "out");
  outcome.errors = readFile(dir / "err");
  return outcome;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(StandardOptionsTest, EachProgramAnswersHelpAndVersion) {
  const struct {
    std::vector<std::string> argv;
    std::string start;  // the whole output when it ends in a line feed and wholeOutput
    bool wholeOutput;
  } cases[] = {
      {{BRISVEL_PROGRAM, "--version"}, "brisvel " PROJECT_VERSION "\n", true},
      {{BRISVEL_PROGRAM, "--help"}, "Usage: brisvel\n", false},
      {{BRISVEL_PROGRAM, "pictures", "--help", "--version"}, "Usage: brisvel\n", false},
      {{VENDRIL_PROGRAM, "--version"}, "vendril " PROJECT_VERSION "\n", true},
      {{VENDRIL_PROGRAM, "--help"}, "Usage: vendril -i <input> -o <output>", false},
      {{MARVOT_PROGRAM, "--version"}, "marvot " PROJECT_VERSION "\n", true},
      {{MARVOT_PROGRAM, "--help"}, "Usage: marvot", false},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runWithoutDisplay(c.argv);
    const std::string shown = c.argv[0] + " " + c.argv[1];
    EXPECT_EQ(outcome.status, 0) << shown << ": " << outcome.errors;
    EXPECT_EQ(outcome.errors, "") << shown;
    if (c.wholeOutput)
      EXPECT_EQ(outcome.output, c.start) << shown;
    else
      EXPECT_TRUE(startsWith(outcome.output, c.start)) << shown << ": " << outcome.output;
    // A usage names both options, so a reader finds them from either.
    if (!c.wholeOutput) {
      EXPECT_NE(outcome.output.find("--version"), std::string::npos) << shown;
      EXPECT_NE(outcome.output.find("--help"), std::string::npos) << shown;
    }
  }
}

// The scaler's help is its usage text with the two options above it.
TEST(StandardOptionsTest, ScalerHelpHoldsTheUsageTextWhole) {
  const std::vector<std::string> bare = {VENDRIL_PROGRAM};
  const std::vector<std::string> helpAsked = {VENDRIL_PROGRAM, "--help"};
  const std::string usage = runWithoutDisplay(bare).output;
  const std::string help = runWithoutDisplay(helpAsked).output;
  ASSERT_GT(usage.size(), 100u);
  EXPECT_NE(help.find(usage.substr(0, usage.size() - 1)), std::string::npos) << help;
}

// The options tell about the program, so they answer where the toolkit would not start.
TEST(StandardOptionsTest, ScalerAnswersWithoutAUsableToolkit) {
  const Outcome missing =
      runWithoutDisplay({VENDRIL_PROGRAM, "-i", "a.png", "-o", "b.png", "1", "1", "9"},
                        {{"LD_LIBRARY_PATH", FAKE_TOOLKIT_DIR}});
  ASSERT_NE(missing.status, 0) << "the stand-in toolkit was not taken";
  const Outcome version =
      runWithoutDisplay({VENDRIL_PROGRAM, "--version"}, {{"LD_LIBRARY_PATH", FAKE_TOOLKIT_DIR}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "vendril " PROJECT_VERSION "\n");
}

// Any other command line does what it did: the editor ignores its arguments and goes on
// to open its window (which fails here, with no display), the scaler reads the words as
// before, the options' words included when they are not alone.
TEST(StandardOptionsTest, OtherCommandLinesKeepTheirMeaning) {
  const std::string programs =
      std::string(VENDRIL_PROGRAM).substr(0, std::string(VENDRIL_PROGRAM).rfind('/'));
  const std::map<std::string, std::optional<std::string>> env = {
      {"PATH", programs + ":" + std::getenv("PATH")}};
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> sameAs;
  } cases[] = {
      {{BRISVEL_PROGRAM, "--verbose", "pictures"}, {BRISVEL_PROGRAM}},
      {{BRISVEL_PROGRAM, "-h", "-V", "--versions"}, {BRISVEL_PROGRAM}},
      {{VENDRIL_PROGRAM, "--help", "x"}, {VENDRIL_PROGRAM, "-i", "x"}},
      {{VENDRIL_PROGRAM, "--Version"}, {VENDRIL_PROGRAM, "-i"}},
      {{VENDRIL_PROGRAM, "-i", "--version", "-o", "--help", "1", "2", "3"},
       {VENDRIL_PROGRAM, "-i", "--version", "-o", "b.png", "1", "2", "3"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runWithoutDisplay(c.argv, env);
    const Outcome before = runWithoutDisplay(c.sameAs, env);
    const std::string shown = c.argv[0] + " " + c.argv[1];
    EXPECT_NE(outcome.status, 0) << shown << ": " << outcome.output;
    EXPECT_EQ(outcome.status, before.status) << shown;
    EXPECT_EQ(outcome.output, before.output) << shown;
    EXPECT_EQ(outcome.output.find("Usage: "), std::string::npos) << shown;
  }
}

// Without a display the toolkit gives up at once; its warning, as every other the libraries
// log, comes out as one line of the program's own, never in GLib's form over several lines.
TEST(StandardOptionsTest, WithoutADisplayTheToolkitsWarningIsTheProgramsOwnLine) {
  TempDir dir;
  testsupport::writeFile(dir / "in.ppm", "P6\n1 1\n255\nabc");
  const struct {
    std::vector<std::string> argv;
    std::string start;
  } cases[] = {
      {{BRISVEL_PROGRAM}, "brisvel: Gtk: cannot open display"},
      {{VENDRIL_PROGRAM, "-i", dir / "in.ppm", "-o", dir / "out.png", "1", "1", "9"},
       "vendril: Gtk: cannot open display"},
  };
  // The editor runs the scaler first, from its PATH.
  const std::string programs =
      std::string(VENDRIL_PROGRAM).substr(0, std::string(VENDRIL_PROGRAM).rfind('/'));
  for (const auto& c : cases) {
    const Outcome outcome =
        runWithoutDisplay(c.argv, {{"PATH", programs + ":" + std::getenv("PATH")}});
    EXPECT_NE(outcome.status, 0) << c.argv[0];
    EXPECT_EQ(outcome.errors.rfind(c.start, 0), 0u) << outcome.errors;
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << outcome.errors;
  }
}

}  // namespace
