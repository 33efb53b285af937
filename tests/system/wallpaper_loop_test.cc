// A user's first session: browse to a folder of pictures, add two of them,
// Apply, switch the service on, and walk through the desktops.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/editor_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/system/desktop_pictures.h"

namespace {

using systemtest::wallpaper;
using systemtest::writeSolidPng;
using testsupport::clickAt;
using testsupport::readFile;
using testsupport::waitUntil;

// "/usr/bin/x" gives "/usr/bin"; a path without a slash comes back whole, since npos then serves
// as the length.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class WallpaperLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.startWindowManager({"one", "two", "three", "four"});
    ASSERT_EQ(mkdir((home_ / "pics").c_str(), 0755), 0);
    // The colours are RGBA, so 0xff0000ff is opaque red. The clicks below count on a-red standing
    // in row 0 of the listing and b-blue in row 1.
    writeSolidPng(home_ / "pics/a-red.png", 0xff0000ff);
    writeSolidPng(home_ / "pics/b-blue.png", 0x0000ffff);
  }

  std::unique_ptr<testsupport::Child> startEditor() {
    testsupport::Launch launch;
    launch.argv = {BRISVEL_PROGRAM};
    launch.env["HOME"] = home_.path();
    // The folders of the built programs come first, so a search by name meets them before any
    // installed in /usr/bin.
    launch.env["PATH"] =
        folderOf(VENDRIL_PROGRAM) + ":" + folderOf(MARVOT_PROGRAM) + ":/usr/bin:/bin";
    launch.workDir = work_.path();
    return std::make_unique<testsupport::Child>(launch);
  }

  // Polls for up to 10 s, since a click can return before the editor has written the list.
  bool listFileHolds(const std::string& text) {
    return waitUntil(10000, [&] {
      return readFile(home_ / ".brisvel/brisvel.lst").find(text) != std::string::npos;
    });
  }

  testsupport::VirtualDisplay display_{1024, 768};
  testsupport::TempDir home_, work_;
};

TEST_F(WallpaperLoop, EachDesktopShowsItsOwnEntry) {
  auto editor = startEditor();
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());

  // The browser starts in the home folder: row 0 is the parent row, row 1 "pics".
  clickAt(window, 100, 73);
  // Clicks on the image rows would hit the home folder's listing if they came before the editor
  // has entered pics.
  ASSERT_TRUE(waitUntil(
      10000, [&] { return readFile(work_ / "DirFileList.path") == home_.path() + "/pics/\n"; }));
  // Each image row previews its image; Add takes it in the chosen mode, Scale.
  const std::string thumb = home_ / ".brisvel/thumb.png";
  for (const int row : {0, 1}) {
    // With no thumbnail yet, stat fails and before keeps inode 0, so the first preview counts as
    // new. A later one must be a new file: the same inode rewritten in place would go unnoticed.
    const struct stat none = {};
    struct stat before = none;
    stat(thumb.c_str(), &before);
    clickAt(window, 100, 231 + 25 * row);
    ASSERT_TRUE(waitUntil(10000,
                          [&] {
                            struct stat now = none;
                            return stat(thumb.c_str(), &now) == 0 && now.st_ino != before.st_ino;
                          }))
        << "no preview for row " << row;
    clickAt(window, 340, 332);
  }

  clickAt(window, 340, 482);  // Apply
  // One string for both lines checks their order too: red must be entry 0 and blue entry 1.
  ASSERT_TRUE(listFileHolds("\nScale : " + home_.path() +
                            "/pics/a-red.png\nScale : " + home_.path() + "/pics/b-blue.png\n"))
      << readFile(home_ / ".brisvel/brisvel.lst");
  EXPECT_EQ(readFile(home_ / ".desktop.conf"), "Run=off\n");

  clickAt(window, 65, 510);  // Start Brisvel
  ASSERT_TRUE(waitUntil(10000, [&] { return readFile(home_ / ".desktop.conf") == "Run=on\n"; }));
  EXPECT_TRUE(waitUntil(10000, [] { return wallpaper() == "#FF0000"; })) << wallpaper();

  // Desktop d shows entry d modulo 2.
  const char* expected[] = {"#FF0000", "#0000FF", "#FF0000", "#0000FF"};
  // From desktop 0 on, each switch changes the colour (blue, red, blue, red, blue), so a wallpaper
  // left over from the previous desktop cannot pass.
  for (const int desktop : {1, 2, 3, 0, 1}) {
    common::runProgram({"wmctrl", "-s", std::to_string(desktop)});
    EXPECT_TRUE(waitUntil(10000, [&] { return wallpaper() == expected[desktop]; }))
        << "desktop " << desktop << " shows " << wallpaper();
  }
}

}  // namespace
