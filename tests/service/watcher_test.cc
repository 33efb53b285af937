// The watcher under a real EWMH window manager: it follows desktop switches, there is
// only ever one, it ends when told to or when the server goes, and nothing leaks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/command.h"
#include "tests/service/service_support.h"
#include "tests/support/child.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

const std::vector<std::string> kDesktops = {"one", "two words", "three", "four"};
// Desktop d shows entry d mod 3: red, green, blue, red.
const Rgb kDesktopColours[] = {kRed, kGreen, kBlue, kRed};

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.startWindowManager(kDesktops);
    const Rgb colours[] = {kRed, kGreen, kBlue};
    std::vector<std::string> entries;
    for (int i = 0; i < 3; ++i) {
      const std::string image = home_ / ("solid" + std::to_string(i) + ".ppm");
      writePpm(image, 16, 8, [&](int, int) { return colours[i]; });
      entries.push_back("Tile : " + image);
    }
    home_.setList(entries);
  }

  // True once the root shows colour (the watcher works on its own time).
  bool shows(Rgb colour) {
    return testsupport::waitUntil(10000, [&] { return pixelAt(100, 100) == colour; });
  }

  Home home_;
  testsupport::VirtualDisplay display_{320, 200};
};

TEST_F(Watcher, FollowsDesktopSwitches) {
  const Outcome run = runMarvot();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(pixelAt(100, 100), kRed);
  for (int desktop : {1, 2, 3, 1, 0}) {
    switchDesktop(desktop);
    EXPECT_TRUE(shows(kDesktopColours[desktop])) << "desktop " << desktop;
  }
}

TEST_F(Watcher, ArgumentNamesTheDesktopTheEditorPasses) {
  switchDesktop(2);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] {
    return common::captureProgram({"sh", "-c", "wmctrl -d | grep '^2 *\\*'"}).status == 0;
  }));
  const struct {
    std::vector<std::string> arguments;
    Rgb colour;
  } cases[] = {{{"one"}, kRed},      {{}, kBlue},      {{"words"}, kGreen},
               {{"nothing"}, kBlue}, {{"four"}, kRed}, {{"two words"}, kGreen}};
  for (const auto& c : cases) {
    const Outcome run = runMarvot(c.arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pixelAt(100, 100), c.colour) << (c.arguments.empty() ? "" : c.arguments[0]);
  }
}

TEST_F(Watcher, ClientCountStaysFlatOverManySwitches) {
  ASSERT_EQ(runMarvot().status, 0);
  for (int i = 1; i <= 3; ++i) switchDesktop(i % 4);
  ASSERT_TRUE(shows(kDesktopColours[3]));
  // A setter's connection lives on briefly after the root shows its picture, so
  // the count is taken once it holds still.
  const int afterThree = settledClientCount();
  ASSERT_GT(afterThree, 0);
  for (int i = 1; i <= 300; ++i) switchDesktop(i % 4);
  ASSERT_TRUE(shows(kDesktopColours[0]));
  // A last pending switch may still hold its short-lived connection.
  EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return clientCount() == afterThree; }))
      << "after 3 switches " << afterThree << " clients, after 300 " << clientCount();
}

TEST_F(Watcher, ExactlyOneAfterManyRuns) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(runMarvot({"one"}).status, 0);
  // And several started at once, racing for the watcher's place.
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = fork();
    if (child == 0) _exit(runMarvot({"three"}).status);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }))
      << watchers().size() << " watchers";
}

TEST_F(Watcher, EndsAtTheNextSwitchOnceSwitchedOff) {
  ASSERT_EQ(runMarvot().status, 0);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }));
  const int watcher = watchers()[0];
  home_.setRun("off");
  switchDesktop(1);
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return processGone(watcher); }));
  EXPECT_EQ(pixelAt(100, 100), kRed) << "a switched-off service changes nothing";
}

TEST(WatcherLife, EndsWithTheServer) {
  Home home;
  writePpm(home / "red.ppm", 4, 4, [](int, int) { return kRed; });
  home.setList({"Tile : " + (home / "red.ppm")});
  auto display = std::make_unique<testsupport::VirtualDisplay>(320, 200);
  ASSERT_EQ(runMarvot({"any"}).status, 0);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }));
  const int watcher = watchers()[0];
  display.reset();
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return processGone(watcher); }));
}

}  // namespace

TEST_F(Watcher, AMissingImageShowsBlackAndIsSaidOncePerMinute) {
  const std::string missing = home_ / "missing.ppm";
  // The watcher works in "/", yet a relative path means the home folder to it too.
  home_.setList({"Tile : solid0.ppm", "Tile : " + missing});
  const std::string log = home_ / "session.log";
  ASSERT_EQ(runMarvot({}, log).status, 0);
  ASSERT_TRUE(shows(kRed));
  for (int desktop : {1, 0, 1}) {
    switchDesktop(desktop);
    EXPECT_TRUE(shows(desktop == 1 ? kBlack : kRed)) << "desktop " << desktop;
  }
  const std::string said = "marvot: cannot read image " + missing + ": No such file or directory\n";
  EXPECT_EQ(testsupport::readFile(log), said) << "the watcher's messages reach the starter's log";
}

// A caller may read marvot's standard output to its end: only standard error is kept.
TEST_F(Watcher, KeepsOnlyTheStartersStandardError) {
  const std::string log = home_ / "session.log";
  ASSERT_EQ(runMarvot({}, log).status, 0);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }));
  const std::string fds = "/proc/" + std::to_string(watchers()[0]) + "/fd/";
  const auto target = [&](const std::string& fd) {
    char path[4096] = {};
    const ssize_t length = readlink((fds + fd).c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
  };
  EXPECT_EQ(target("0"), "/dev/null");
  EXPECT_EQ(target("1"), "/dev/null");
  EXPECT_EQ(target("2"), log);
}

// At login the window manager may come after the service: it must not wait for one.
TEST_F(Watcher, OutlivesAClosedStandardError) {
  testsupport::TempDir dir;
  const std::string pipe = dir / "errors";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  testsupport::Launch reader;
  reader.argv = {"cat", pipe};
  testsupport::Child cat(reader);
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  launch.errPath = pipe;
  testsupport::Child marvot(launch);
  ASSERT_EQ(marvot.waitForExit(10000), 0);
  cat.kill();
  // Its message has nowhere to go now.
  ASSERT_EQ(unlink((home_ / "solid1.ppm").c_str()), 0);
  switchDesktop(1);
  EXPECT_TRUE(shows(kBlack));
  switchDesktop(2);
  EXPECT_TRUE(shows(kBlue));
  EXPECT_EQ(watchers().size(), 1u);
}

// Started with standard error closed (a session that closed it, "marvot 2>&-"): the first
// message must not go into a socket of the watcher's own, which would stop it listening.
TEST_F(Watcher, StartedWithStandardErrorClosedFollowsAndEndsWhenTold) {
  ASSERT_EQ(unlink((home_ / "solid1.ppm").c_str()), 0);
  testsupport::Launch launch;
  launch.argv = {"/bin/sh", "-c", "exec \"$0\" 2>&-", MARVOT_PROGRAM};
  testsupport::Child marvot(launch);
  ASSERT_EQ(marvot.waitForExit(10000), 0);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }));
  const int watcher = watchers()[0];
  for (int desktop : {1, 2, 1, 0}) {
    switchDesktop(desktop);
    EXPECT_TRUE(shows(desktop == 1 ? kBlack : kDesktopColours[desktop])) << "desktop " << desktop;
  }
  // A later run is answered by that watcher, not left waiting.
  const Outcome again = runMarvot({"three"});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(shows(kBlue));
  ASSERT_EQ(kill(watcher, SIGTERM), 0);
  EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return processGone(watcher); }));
}

// The image library's own warnings (here of a broken list of its loaders) reach the log as
// the service's one-line messages, from marvot and from the watcher alike.
TEST_F(Watcher, OnlyItsOwnLinesReachStandardError) {
  const std::string loaders = home_ / "loaders.cache";
  testsupport::writeFile(loaders, "\"/nowhere/loader.so\"\n\"broken\" entry\n");
  testsupport::ScopedEnv brokenLoaders("GDK_PIXBUF_MODULE_FILE", loaders);
  // Pictures no loader reads, since an image library with loaders of its own still reads
  // the others.
  testsupport::writeFile(home_ / "solid0.ppm", "no picture\n");
  testsupport::writeFile(home_ / "solid1.ppm", "no picture\n");
  const std::string log = home_ / "session.log";
  EXPECT_EQ(runMarvot({}, log).status, 1) << "no loader can read the picture";
  switchDesktop(1);
  ASSERT_TRUE(testsupport::waitUntil(5000, [&] {
    return testsupport::readFile(log).find("solid1.ppm") != std::string::npos;
  })) << testsupport::readFile(log);
  const std::string said = testsupport::readFile(log);
  EXPECT_NE(said.find("marvot: GdkPixbuf: Error parsing loader info in '" + loaders + "'"),
            std::string::npos)
      << said;
  size_t lines = 0;
  for (size_t start = 0; start < said.size(); start = said.find('\n', start) + 1, ++lines)
    EXPECT_EQ(said.compare(start, 8, "marvot: "), 0) << said.substr(start);
  EXPECT_GE(lines, 2u) << said;
}

// The text formats the editor offers and previews are shown too, never black in silence.
TEST_F(Watcher, SvgAndXpmEntriesShowTheirPictures) {
  testsupport::writeFile(home_ / "green.svg",
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"8\">"
                         "<rect width=\"16\" height=\"8\" fill=\"#00ff00\"/></svg>\n");
  testsupport::writeFile(
      home_ / "blue.xpm",
      "/* XPM */\nstatic char *b[] = {\n\"2 2 1 1\",\n\"b c #0000FF\",\n\"bb\",\n"
      "\"bb\"};\n");
  home_.setList({"Tile : solid0.ppm", "Stretch : green.svg", "Tile : blue.xpm"});
  const Outcome run = runMarvot({"two words"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(pixelAt(100, 100), kGreen);
  switchDesktop(2);
  EXPECT_TRUE(shows(kBlue));
}

TEST(WatcherLife, WithoutAWindowManagerShowsEntryZeroAndFollowsOneThatComes) {
  Home home;
  std::vector<std::string> entries;
  const Rgb colours[] = {kRed, kGreen, kBlue};
  for (int i = 0; i < 3; ++i) {
    const std::string image = home / ("solid" + std::to_string(i) + ".ppm");
    writePpm(image, 16, 8, [&](int, int) { return colours[i]; });
    entries.push_back("Tile : " + image);
  }
  home.setList(entries);
  testsupport::VirtualDisplay display(320, 200);
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  testsupport::Child marvot(launch);
  // Well short of the ten seconds a wait for a window manager would take.
  EXPECT_EQ(marvot.waitForExit(5000), 0);
  EXPECT_EQ(pixelAt(100, 100), kRed);
  display.startWindowManager(kDesktops);
  for (int desktop : {2, 1}) {
    switchDesktop(desktop);
    EXPECT_TRUE(
        testsupport::waitUntil(10000, [&] { return pixelAt(100, 100) == colours[desktop]; }))
        << "desktop " << desktop;
  }
  EXPECT_EQ(watchers().size(), 1u);
}
