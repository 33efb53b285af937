// The watcher under a real EWMH window manager: it follows desktop switches, there is
// only ever one, it ends when told to or when the server goes, and nothing leaks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/command.h"
#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

const std::vector<std::string> kDesktops = {"one", "two words", "three", "four"};
// Desktop d shows entry d mod 3: red, green, blue, red.
const Rgb kDesktopColours[] = {kRed, kGreen, kBlue, kRed};

// The client count once three readings in a row, 200 ms apart, agree.
int settledClientCount() {
  int last = clientCount(), same = 0;
  testsupport::waitUntil(10000, [&] {
    usleep(200000);
    const int now = clientCount();
    same = now == last ? same + 1 : 0;
    last = now;
    return same >= 2;
  });
  return last;
}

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
