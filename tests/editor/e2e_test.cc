// The real program on a virtual display under a real window manager, driven
// with xdotool at the layout's coordinates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/child.h"
#include "tests/support/editor_window.h"

namespace {

using editortest::Sandbox;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kTitle = "  Brisvel     A wallpaper for each desktop.";

std::string run(const std::vector<std::string>& argv) {
  return common::trim(common::captureProgram(argv).output);
}

// The output without its final LF, blanks kept.
std::string line(const std::vector<std::string>& argv) {
  std::string out = common::captureProgram(argv).output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The editor, started with our environment, killed if a test ends before it does.
std::unique_ptr<testsupport::Child> startEditor() {
  testsupport::Launch launch;
  launch.argv = {BRISVEL_PROGRAM};
  return std::make_unique<testsupport::Child>(launch);
}

// Whether the list row at y (in the window) is painted as selected: neither the
// list's white nor the window's grey nor unpainted black. Probed at the row's
// right end, where no text stands.
bool highlighted(const std::string& window, int y) {
  const std::string colour = testsupport::pixelAt(window, 780, y);
  return !colour.empty() && colour != "#FFFFFF" && colour != "#DCDAD5" && colour != "#000000";
}

int xwininfoValue(const std::string& window, const std::string& key) {
  const std::string info = run({"xwininfo", "-id", window});
  const size_t at = info.find(key);
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display.startWindowManager();
    realScaler = sandbox.useRealScaler();
    ASSERT_EQ(mkdir(sandbox.home(".brisvel").c_str(), 0755), 0);
  }
  Sandbox sandbox;
  testsupport::VirtualDisplay display;
  bool realScaler = false;
};

TEST_F(EndToEndTest, WindowTitleSizeRowClickAndClose) {
  const std::string a = sandbox.home("a.png"), b = sandbox.home("b.png");
  editortest::writePng(a, 100, 50, 0xff0000);
  editortest::writePng(b, 1000, 400, 0x00ff00);
  const std::string list =
      "\n###  Modes:  Scale, Stretch, Center, Tile\n\n"
      "#(Mode) : /(Path)/(ImageFile)\n\nScale : " +
      a + "\nTile : " + b + "\n";
  writeFile(sandbox.home(".brisvel/brisvel.lst"), list);
  auto editor = startEditor();
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(line({"xdotool", "getwindowname", window}), kTitle);
  EXPECT_EQ(xwininfoValue(window, "Width: "), 800);
  EXPECT_EQ(xwininfoValue(window, "Height: "), 530);

  // Start-up ends with the first entry's thumbnail; the window is settled then.
  const std::string thumb = sandbox.home(".brisvel/thumb.png");
  int w = 0, h = 0;
  const int firstW = realScaler ? 500 : 100, firstH = realScaler ? 251 : 50;
  ASSERT_TRUE(testsupport::waitUntil(
      10000, [&] { return editortest::imageSize(thumb, &w, &h) && w == firstW && h == firstH; }))
      << w << "x" << h;

  EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return highlighted(window, 352); }));

  // Row 1 of the list, whose top-left corner is at 385, 340.
  const int wantW = realScaler ? 500 : 1000, wantH = realScaler ? 201 : 400;
  testsupport::clickAt(window, 480, 370);
  EXPECT_TRUE(testsupport::waitUntil(
      10000, [&] { return editortest::imageSize(thumb, &w, &h) && w == wantW && h == wantH; }))
      << w << "x" << h;
  EXPECT_LE(w, realScaler ? 500 : w);
  EXPECT_LE(h, realScaler ? 301 : h);

  run({"wmctrl", "-i", "-c", window});
  EXPECT_EQ(editor->waitForExit(10000), 0);
  EXPECT_EQ(readFile(sandbox.home(".brisvel/brisvel.lst")), list);
}

TEST_F(EndToEndTest, CloseButtonEndsWithZero) {
  auto editor = startEditor();
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());
  testsupport::clickAt(window, 340, 512);
  EXPECT_EQ(editor->waitForExit(10000), 0);
  EXPECT_FALSE(exists(sandbox.home(".brisvel/brisvel.lst")));
}

// A click at x, y in layout units, which the desktop's font scales (Sans 10: one pixel).
void clickUnits(const std::string& window, int x, int y) {
  const double factor = xwininfoValue(window, "Width: ") / 800.0;
  testsupport::clickAt(window, static_cast<int>(x * factor), static_cast<int>(y * factor));
}

void clickStartStop(const std::string& window) { clickUnits(window, 65, 510); }
void clickClose(const std::string& window) { clickUnits(window, 340, 512); }

// The editor with its standard error in a file, for the settings tests.
std::unique_ptr<testsupport::Child> startEditorLogging(const std::string& errPath) {
  testsupport::Launch launch;
  launch.argv = {BRISVEL_PROGRAM};
  launch.errPath = errPath;
  return std::make_unique<testsupport::Child>(launch);
}

// A FIFO as the settings file kept the start-up query, and then sed, waiting for good.
TEST_F(EndToEndTest, SettingsFifoIsRefusedAndTheWindowWorks) {
  const std::string conf = sandbox.home(".desktop.conf");
  ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
  const std::string log = sandbox.work("errors");
  auto editor = startEditorLogging(log);
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());
  clickStartStop(window);  // "Start Brisvel": the service was taken as off
  ASSERT_TRUE(testsupport::waitUntil(10000, [&] { return sandbox.serviceRuns().size() == 1; }));
  clickClose(window);
  EXPECT_EQ(editor->waitForExit(10000), 0);
  EXPECT_EQ(readFile(log), "brisvel: cannot read " + conf +
                               ": Not a regular file; the service is taken as off\n"
                               "brisvel: cannot change " +
                               conf + ": Not a regular file\n");
  struct stat st;
  ASSERT_EQ(lstat(conf.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Settings kept with the user's dotfiles: Start and Stop change them there.
TEST_F(EndToEndTest, StartAndStopChangeALinkedSettingsFileWhereItPoints) {
  const std::string conf = sandbox.home(".desktop.conf");
  const std::string kept = sandbox.home("dotfiles/desktop.conf");
  ASSERT_EQ(mkdir(sandbox.home("dotfiles").c_str(), 0755), 0);
  writeFile(kept, "Delay=3\nRun=off\n");
  ASSERT_EQ(symlink("dotfiles/desktop.conf", conf.c_str()), 0);
  auto editor = startEditor();
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());
  const auto linkTarget = [&] { return line({"readlink", conf}); };
  clickStartStop(window);
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return sandbox.serviceRuns().size() == 1; }));
  EXPECT_EQ(readFile(kept), "Delay=3\nRun=on\n");
  EXPECT_EQ(linkTarget(), "dotfiles/desktop.conf");
  // The stand-in service read the switch through the link.
  EXPECT_EQ(sandbox.serviceRuns(), std::vector<std::string>{"[one] Run=on entries="});
  clickStartStop(window);
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return readFile(kept) == "Delay=3\nRun=off\n"; }))
      << readFile(kept);
  EXPECT_EQ(linkTarget(), "dotfiles/desktop.conf");
  clickClose(window);
  EXPECT_EQ(editor->waitForExit(10000), 0);
}

TEST(EditorWithoutScalerTest, PrintsMessageExitsZeroAndMakesNothing) {
  testsupport::TempDir home, bin;
  testsupport::ScopedEnv homeEnv("HOME", home.path());
  testsupport::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  testsupport::ScopedEnv noDisplay("DISPLAY", nullptr);
  const auto result = common::captureProgram({BRISVEL_PROGRAM});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "###  ERROR:   Missing Exec. File:  vendril\n");
  EXPECT_FALSE(exists(home / ".desktop.conf"));
  EXPECT_FALSE(exists(home / ".brisvel"));
}

}  // namespace
