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
