// Files that are no images, picked for the preview: the editor shows the
// missing-image icon and goes on taking events. Each odd entry of the list is
// followed by a real image, whose thumbnail proves the editor still responds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/command.h"
#include "tests/robustness/session.h"

namespace robustness {
namespace {

using testsupport::writeFile;

// The preview image: 495 x 320 at (300, 0) in a window of the editor's size.
std::string preview(const std::string& window) { return windowPixels(window, 300, 0, 495, 320); }

void pressDown() { common::runProgram({"xdotool", "key", "Down"}, common::ChildOutput::kNull); }

TEST(PickedFile, OddFilesShowTheMissingImageIconAndTheEditorGoesOn) {
  EditorSession session;
  session.display().startWindowManager();
  const std::string pics = session.home("pics");
  ASSERT_EQ(mkdir(pics.c_str(), 0755), 0);
  writePng(pics + "/good.png", 120, 80);
  ASSERT_EQ(mkfifo((pics + "/fifo.png").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((pics + "/folder.png").c_str(), 0755), 0);
  writeFile(pics + "/empty.png", "");
  const std::string png = testsupport::readFile(pics + "/good.png");
  writeFile(pics + "/cut.png", png.substr(0, png.size() / 2));
  // A JPEG's start-of-image and header, and nothing after them.
  static const char kCutJpeg[] =
      "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
  writeFile(pics + "/cut.jpg", std::string(kCutJpeg, sizeof kCutJpeg - 1));
  const std::vector<std::string> odd = {pics + "/fifo.png",   "/dev/zero",
                                        pics + "/folder.png", pics + "/empty.png",
                                        pics + "/cut.png",    pics + "/cut.jpg"};
  // Row 0 names no file at all: its missing-image icon is the picture to expect.
  std::string list = std::string(kListHeader) + "Scale : " + pics + "/none.png\n";
  for (const std::string& path : odd)
    list += "Scale : " + pics + "/good.png\nTile : " + path + "\n";
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  writeFile(session.listFile(), list);

  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty()) << session.editorErrors();
  std::string missingIcon;
  ASSERT_TRUE(testsupport::waitUntil(10000, [&] {
    const std::string before = preview(window);
    usleep(200000);
    missingIcon = preview(window);
    return !missingIcon.empty() && missingIcon == before;
  }));
  // Focus the list on its selected first row, then walk down it.
  session.click(window, 480, 350);
  for (const std::string& path : odd) {
    pressDown();
    EXPECT_TRUE(testsupport::waitUntil(20000, [&] { return preview(window) != missingIcon; }))
        << "no thumbnail of the image before " << path;
    pressDown();
    EXPECT_TRUE(testsupport::waitUntil(20000, [&] { return preview(window) == missingIcon; }))
        << "no missing-image icon for " << path;
  }
  ASSERT_TRUE(editor->running());
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(20000), 0);
}

}  // namespace
}  // namespace robustness
