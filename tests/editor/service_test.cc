#include "editor/service.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "common/command.h"
#include "editor/startup.h"
#include "editor/state.h"
#include "hug/hug.h"
#include "tests/editor/editor_fixture.h"

namespace editor {
namespace {

using editortest::Sandbox;
using testsupport::writeFile;

// A window manager with four named desktops; the stand-in service records the
// name it is given.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
  void switchTo(int desktop) {
    ASSERT_EQ(common::runProgram({"wmctrl", "-s", std::to_string(desktop)}), 0);
    const std::string mark = std::to_string(desktop) + "  *";
    ASSERT_TRUE(testsupport::waitUntil(5000, [&] {
      return common::captureProgram({"wmctrl", "-d"}).output.find(mark) != std::string::npos;
    }));
  }
  void click(hug::Handle button) { gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(button))); }
  std::string lastServiceArgs() {
    const auto runs = sandbox.serviceRuns();
    return runs.empty() ? "(none)" : runs.back().substr(0, runs.back().find(" Run="));
  }
  Sandbox sandbox;
  testsupport::VirtualDisplay display;
};

TEST_F(ServiceTest, StartAndApplyPassCurrentDesktopName) {
  display.startWindowManager({"one", "two", "my desk", "four"});
  startUp();
  click(btnStStop_);
  EXPECT_EQ(lastServiceArgs(), "[one]");
  switchTo(1);
  click(btnApply_);
  EXPECT_EQ(lastServiceArgs(), "[two]");
  // Only the last word of a name with blanks reaches the service.
  switchTo(2);
  click(btnApply_);
  EXPECT_EQ(lastServiceArgs(), "[desk]");
  EXPECT_EQ(sandbox.serviceRuns().size(), 3u);
}

// Unquoted, the name's "*" would become the names of the working folder's files.
TEST_F(ServiceTest, DesktopNameIsNotExpandedAsPattern) {
  writeFile(sandbox.work("first.txt"), "");
  writeFile(sandbox.work("second.txt"), "");
  writeFile(sandbox.home(".desktop.conf"), "Run=on\n");
  display.startWindowManager({"one", "two", "three", "star *"});
  startUp();
  switchTo(3);
  click(btnApply_);
  EXPECT_EQ(lastServiceArgs(), "[*]");
}

}  // namespace
}  // namespace editor
