// The real marvot on a headless sway that offers ext-workspace as well as its IPC (1.12
// and later): the IPC's numbers stay first, and without the IPC each output follows its
// own group through ext-workspace. Registered where such a sway is installed.
#include <gtest/gtest.h>

#include "tests/support/headless_sway.h"

namespace waylandtest {

// The same session with SWAYSOCK taken out of what it runs, as where sway's IPC socket is
// not passed on: the service finds only the Wayland display.
struct WithoutSwayIpc {
  const testsupport::HeadlessSway& sway;
  uid_t uid() const { return sway.uid(); }
  std::string operator/(const std::string& name) const { return sway / name; }
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const {
    std::vector<std::string> words = {"env", "-u", "SWAYSOCK"};
    words.insert(words.end(), argv.begin(), argv.end());
    return sway.asUser(words);
  }
};

}  // namespace waylandtest

namespace testsupport {
Screenshot capture(const waylandtest::WithoutSwayIpc& session, const std::string& output) {
  return capture(session.sway, output);
}
}  // namespace testsupport

// After the overload above: the session's helpers find it where they are defined.
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessSway;

// Entries 0 to 3: red, green, blue and yellow.
void fourColours(const HeadlessSway& sway) {
  writeSolid(sway, "red.ppm", 32, 32, kRed);
  writeSolid(sway, "green.ppm", 32, 32, kGreen);
  writeSolid(sway, "blue.ppm", 32, 32, kBlue);
  writeSolid(sway, "yellow.ppm", 32, 32, kYellow);
  setList(sway, {"Stretch : red.ppm", "Stretch : green.ppm", "Stretch : blue.ppm",
                 "Stretch : yellow.ppm"});
}

// Workspace 8 is desktop 7 by its number, entry 3; by its place among the three or fewer
// workspaces ext-workspace lists it would be desktop 0, 1 or 2, never entry 3.
TEST(SwayExtWorkspaceTest, SwaysIpcNumbersStayFirst) {
  HeadlessSway sway;
  fourColours(sway);
  const std::string second = sway.addOutput(640, 480);
  sway.showWorkspace(second, "8");
  sway.showWorkspace("HEADLESS-1", "1");
  const Outcome outcome = runMarvot(sway);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kRed));
  EXPECT_TRUE(shows(sway, second, kYellow));
  sway.showWorkspace("HEADLESS-1", "3");
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kBlue));
  EXPECT_TRUE(shows(sway, second, kYellow));
  EXPECT_EQ(outcome.errors, "");
}

// ext-workspace numbers desktops by their place in the compositor's list, and sway drops
// an empty workspace once it is left: after workspace 1 goes, workspace 2 is first.
TEST(SwayExtWorkspaceTest, WithoutItsIpcEachOutputFollowsItsOwnGroup) {
  HeadlessSway sway;
  fourColours(sway);
  const std::string second = sway.addOutput(640, 480);
  sway.showWorkspace(second, "2");
  sway.showWorkspace("HEADLESS-1", "1");
  const WithoutSwayIpc session{sway};
  const Outcome outcome = runMarvot(session);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(shows(session, "HEADLESS-1", kRed));
  EXPECT_TRUE(shows(session, second, kGreen));
  sway.showWorkspace("HEADLESS-1", "4");
  EXPECT_TRUE(shows(session, "HEADLESS-1", kGreen));
  EXPECT_TRUE(shows(session, second, kRed));
  EXPECT_EQ(outcome.errors, "");
}

}  // namespace
}  // namespace waylandtest
