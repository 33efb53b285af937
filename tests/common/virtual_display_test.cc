/*
 * Starts a private X server, checks that a child process reaches it through DISPLAY, then that the
 * window manager takes over a desktop name with a blank in it.
 */
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include "common/command.h"

TEST(VirtualDisplay, ServesItsOwnDisplayWithAWindowManagerAndDesktops) {
  testsupport::VirtualDisplay display;
  EXPECT_EQ(std::string(getenv("DISPLAY")), display.name());
  EXPECT_EQ(common::captureProgram({"xdpyinfo"}).status, 0);
  display.startWindowManager({"one", "two", "my desk"});
  const auto desktops = common::captureProgram({"wmctrl", "-d"});
  EXPECT_EQ(desktops.status, 0);
  EXPECT_NE(desktops.output.find("my desk"), std::string::npos) << desktops.output;
}
