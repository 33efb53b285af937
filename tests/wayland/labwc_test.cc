// The real marvot on a headless labwc, whose workspaces come only through ext-workspace:
// one group for all outputs, so every output shows the same desktop's entry. Registered
// where labwc (0.8.3 and later) and wtype are installed.
#include <gtest/gtest.h>

#include "tests/support/headless_labwc.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

TEST(LabwcTest, EveryOutputFollowsTheDesktopThroughExtWorkspace) {
  testsupport::HeadlessLabwc labwc(2, 4);
  writeSolid(labwc, "red.ppm", 32, 32, kRed);
  writeSolid(labwc, "green.ppm", 32, 32, kGreen);
  writeSolid(labwc, "blue.ppm", 32, 32, kBlue);
  setList(labwc, {"Stretch : red.ppm", "Stretch : green.ppm", "Stretch : blue.ppm"});
  const Outcome outcome = runMarvot(labwc);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(shows(labwc, "HEADLESS-1", kRed));
  EXPECT_TRUE(shows(labwc, "HEADLESS-2", kRed));
  // Desktop 4 is desktop 3, entry 3 modulo 3.
  const struct {
    int desktop;
    Rgb colour;
  } steps[] = {{3, kBlue}, {2, kGreen}, {4, kRed}, {1, kRed}, {3, kBlue}};
  for (const auto& step : steps) {
    ASSERT_TRUE(labwc.goToDesktop(step.desktop));
    EXPECT_TRUE(shows(labwc, "HEADLESS-1", step.colour)) << "desktop " << step.desktop;
    EXPECT_TRUE(shows(labwc, "HEADLESS-2", step.colour)) << "desktop " << step.desktop;
  }
  EXPECT_EQ(outcome.errors, "");
}

}  // namespace
}  // namespace waylandtest
