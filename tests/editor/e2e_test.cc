// The real program on a virtual display under a real window manager, driven
// with xdotool at the layout's coordinates.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/editor/editor_fixture.h"

extern char** environ;

namespace {

using editortest::Sandbox;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kTitle = "  Brisvel     A wallpaper for each desktop.";

// The program under test, killed if a test ends before it does.
class Editor {
 public:
  Editor() {
    char* argv[] = {const_cast<char*>(BRISVEL_PROGRAM), nullptr};
    if (posix_spawn(&pid_, BRISVEL_PROGRAM, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Editor() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // The exit status once it ended within timeoutMs, else -1.
  int waitForExit(int timeoutMs) {
    int status = 0;
    const bool ended =
        testsupport::waitUntil(timeoutMs, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

std::string run(const std::vector<std::string>& argv) {
  return common::trim(common::captureProgram(argv).output);
}

// The output without its final LF, blanks kept.
std::string line(const std::vector<std::string>& argv) {
  std::string out = common::captureProgram(argv).output;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The editor's top-level window, once it is mapped and managed.
std::string findWindow() {
  std::string id;
  testsupport::waitUntil(10000, [&] {
    id = run({"xdotool", "search", "--onlyvisible", "--name", "A wallpaper for each desktop"});
    return !id.empty();
  });
  id = id.substr(0, id.find('\n'));
  // Until the window manager has framed it, the window may still move.
  testsupport::waitUntil(10000, [&] {
    return run({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find(" = ") != std::string::npos;
  });
  return id;
}

// The colour of one pixel of window as "#RRGGBB".
std::string pixel(const std::string& window, int x, int y) {
  const std::string text =
      run({"import", "-window", window, "-crop",
           "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
  const size_t hash = text.rfind('#');
  return hash == std::string::npos ? "" : text.substr(hash, 7);
}

// Whether the list row at y (in the window) is painted as selected: neither the
// list's white nor the window's grey nor unpainted black. Probed at the row's
// right end, where no text stands.
bool highlighted(const std::string& window, int y) {
  const std::string colour = pixel(window, 780, y);
  return !colour.empty() && colour != "#FFFFFF" && colour != "#DCDAD5" && colour != "#000000";
}

// Clicks that come before the event loop has laid out the window land on
// whatever X window stood there then. The list's lower part turns white only
// once the list has its place, as a user would see.
bool laidOut(const std::string& window) { return pixel(window, 600, 480) == "#FFFFFF"; }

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
  Editor editor;
  const std::string window = findWindow();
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

  ASSERT_TRUE(testsupport::waitUntil(10000, [&] { return laidOut(window); }));
  EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return highlighted(window, 352); }));

  // Row 1 of the list, whose top-left corner is at 385, 340.
  const int wantW = realScaler ? 500 : 1000, wantH = realScaler ? 201 : 400;
  run({"xdotool", "mousemove", "--window", window, "480", "370", "click", "1"});
  EXPECT_TRUE(testsupport::waitUntil(
      10000, [&] { return editortest::imageSize(thumb, &w, &h) && w == wantW && h == wantH; }))
      << w << "x" << h;
  EXPECT_LE(w, realScaler ? 500 : w);
  EXPECT_LE(h, realScaler ? 301 : h);

  run({"wmctrl", "-i", "-c", window});
  EXPECT_EQ(editor.waitForExit(10000), 0);
  EXPECT_EQ(readFile(sandbox.home(".brisvel/brisvel.lst")), list);
}

TEST_F(EndToEndTest, CloseButtonEndsWithZero) {
  Editor editor;
  const std::string window = findWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(testsupport::waitUntil(10000, [&] { return laidOut(window); }));
  run({"xdotool", "mousemove", "--window", window, "340", "512", "click", "1"});
  EXPECT_EQ(editor.waitForExit(10000), 0);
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
