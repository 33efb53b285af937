// The real marvot on a headless wayfire (0.10 and later), whose workspaces come through
// its IPC: each output has a grid of its own, numbered row by row. Registered where
// wayfire 0.10 or later is installed.
#include <gtest/gtest.h>

#include "tests/support/headless_wayfire.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessWayfire;

// On a grid of 3 columns and 2 rows, column x of row y is desktop 3y + x; four entries,
// so each step's colour also tells a column-by-column numbering (2x + y) apart.
TEST(WayfireSessionTest, EachOutputFollowsItsOwnGridRowByRow) {
  HeadlessWayfire wayfire(2, 3, 2);
  writeSolid(wayfire, "red.ppm", 32, 32, kRed);
  writeSolid(wayfire, "green.ppm", 32, 32, kGreen);
  writeSolid(wayfire, "blue.ppm", 32, 32, kBlue);
  writeSolid(wayfire, "yellow.ppm", 32, 32, kYellow);
  setList(wayfire, {"Stretch : red.ppm", "Stretch : green.ppm", "Stretch : blue.ppm",
                    "Stretch : yellow.ppm"});
  // Set before the service starts: its first show reads each output's place.
  ASSERT_TRUE(wayfire.showWorkspace("HEADLESS-2", 1, 0));
  const Outcome outcome = runMarvot(wayfire);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(shows(wayfire, "HEADLESS-1", kRed));
  EXPECT_TRUE(shows(wayfire, "HEADLESS-2", kGreen));
  const struct {
    std::string output;
    int x, y;
    Rgb first, second;
  } steps[] = {
      {"HEADLESS-1", 0, 1, kYellow, kGreen},  // desktop 3
      {"HEADLESS-2", 2, 0, kYellow, kBlue},   // desktop 2
      {"HEADLESS-1", 1, 1, kRed, kBlue},      // desktop 4, entry 4 modulo 4
      {"HEADLESS-2", 2, 1, kRed, kGreen},     // desktop 5
      {"HEADLESS-1", 2, 0, kBlue, kGreen},    // desktop 2, as on the other grid
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(wayfire.showWorkspace(step.output, step.x, step.y));
    const std::string where =
        step.output + " at " + std::to_string(step.x) + "," + std::to_string(step.y);
    EXPECT_TRUE(shows(wayfire, "HEADLESS-1", step.first)) << where;
    EXPECT_TRUE(shows(wayfire, "HEADLESS-2", step.second)) << where;
  }
  EXPECT_EQ(outcome.errors, "");
}

}  // namespace
}  // namespace waylandtest
