// Files that are no images, picked for the preview: the editor shows the
// missing-image icon and goes on taking events. Each odd file is followed by a
// real image, whose thumbnail proves that the editor still responds.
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

// A JPEG's start-of-image and header, and nothing after them.
const char kCutJpeg[] = "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";

class PickedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    session.display().startWindowManager();
    ASSERT_EQ(mkdir(pics.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
    writePng(pics + "/good.png", 120, 80);
  }
  void TearDown() override {
    // A reader stuck in opening the FIFO would outlive the test; let it through.
    for (const char* name : {"/fifo.png", "/b-fifo.png"}) {
      const int fd = open((pics + name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }

  // Makes the odd files in pics: a FIFO, a folder, an empty file, a PNG and a
  // JPEG cut short; their paths.
  std::vector<std::string> makeOddFiles() {
    EXPECT_EQ(mkfifo((pics + "/fifo.png").c_str(), 0644), 0);
    EXPECT_EQ(mkdir((pics + "/folder.png").c_str(), 0755), 0);
    writeFile(pics + "/empty.png", "");
    const std::string png = testsupport::readFile(pics + "/good.png");
    writeFile(pics + "/cut.png", png.substr(0, png.size() / 2));
    writeFile(pics + "/cut.jpg", std::string(kCutJpeg, sizeof kCutJpeg - 1));
    return {pics + "/fifo.png", pics + "/folder.png", pics + "/empty.png", pics + "/cut.png",
            pics + "/cut.jpg"};
  }

  // The preview image: 495 x 320 at (300, 0) in a window of the editor's size.
  std::string preview() const { return windowPixels(window, 300, 0, 495, 320); }

  // Presses Down in the focused list and waits for the preview to show the
  // missing-image icon (missing) or something else.
  void downExpecting(bool missing, const std::string& what) {
    common::runProgram({"xdotool", "key", "Down"}, common::ChildOutput::kNull);
    EXPECT_TRUE(
        testsupport::waitUntil(20000, [&] { return (preview() == missingIcon) == missing; }))
        << (missing ? "no missing-image icon for " : "no thumbnail of ") << what;
  }

  // Starts the editor, whose first list row names no file, and keeps the
  // missing-image icon it shows for it.
  void startWithMissingFirstRow(const std::string& rows) {
    writeFile(session.listFile(),
              std::string(kListHeader) + "Scale : " + pics + "/none.png\n" + rows);
    editor = session.startEditor();
    window = session.waitForWindow();
    ASSERT_FALSE(window.empty()) << session.editorErrors();
    ASSERT_TRUE(testsupport::waitUntil(10000, [&] {
      const std::string before = preview();
      usleep(200000);
      missingIcon = preview();
      return !missingIcon.empty() && missingIcon == before;
    }));
  }

  void closeEditor() {
    ASSERT_TRUE(editor->running());
    session.clickClose(window);
    EXPECT_EQ(editor->waitForExit(20000), 0);
  }

  EditorSession session;
  const std::string pics = session.home("pics");
  std::unique_ptr<Child> editor;
  std::string window;
  std::string missingIcon;
};

TEST_F(PickedFile, FromTheListShowTheMissingImageIcon) {
  std::vector<std::string> odd = makeOddFiles();
  odd.push_back("/dev/zero");
  std::string rows;
  for (const std::string& path : odd)
    rows += "Scale : " + pics + "/good.png\nTile : " + path + "\n";
  startWithMissingFirstRow(rows);
  // Focus the list on its selected first row, then walk down it.
  session.click(window, 480, 350);
  for (const std::string& path : odd) {
    downExpecting(false, "the image before " + path);
    downExpecting(true, path);
  }
  closeEditor();
}

TEST_F(PickedFile, FromTheBrowserShowTheMissingImageIcon) {
  // In the browser's order: an image, then each odd file followed by an image.
  const std::vector<std::string> odd = {"b-fifo.png", "d-empty.png", "f-cut.png", "h-cut.jpg",
                                        "j-zero.png"};
  makeOddFiles();
  ASSERT_EQ(rename((pics + "/fifo.png").c_str(), (pics + "/b-fifo.png").c_str()), 0);
  ASSERT_EQ(rename((pics + "/empty.png").c_str(), (pics + "/d-empty.png").c_str()), 0);
  ASSERT_EQ(rename((pics + "/cut.png").c_str(), (pics + "/f-cut.png").c_str()), 0);
  ASSERT_EQ(rename((pics + "/cut.jpg").c_str(), (pics + "/h-cut.jpg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (pics + "/j-zero.png").c_str()), 0);
  for (const char* name :
       {"a-good.png", "c-good.png", "e-good.png", "g-good.png", "i-good.png", "k-good.png"}) {
    ASSERT_EQ(link((pics + "/good.png").c_str(), (pics + "/" + name).c_str()), 0);
  }
  ASSERT_EQ(unlink((pics + "/good.png").c_str()), 0);
  // The first row names no file, so the browser opens the folder it remembers.
  writeFile(session.work("DirFileList.path"), pics + "/\n");
  startWithMissingFirstRow("");
  // The first row of the file list, then down it.
  session.click(window, 60, 235);
  EXPECT_TRUE(testsupport::waitUntil(20000, [&] { return preview() != missingIcon; }))
      << "no thumbnail of a-good.png";
  for (const std::string& name : odd) {
    downExpecting(true, name);
    downExpecting(false, "the image after " + name);
  }
  closeEditor();
}

}  // namespace
}  // namespace robustness
