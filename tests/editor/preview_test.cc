#include "editor/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/startup.h"
#include "editor/state.h"
#include "hug/hug.h"
#include "tests/editor/editor_fixture.h"

namespace editor {
namespace {

using editortest::previewShows;
using editortest::previewShowsMissingIcon;
using editortest::Sandbox;
using testsupport::writeFile;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    editortest::writePng(a, 40, 30);
    editortest::writePng(b, 60, 20);
  }
  // Starts the editor with these entries in the list file.
  void startWith(const std::string& entries) {
    mkdir(sandbox.home(".brisvel").c_str(), 0755);
    writeFile(sandbox.home(".brisvel/brisvel.lst"), entries);
    startUp();
  }
  std::string scalerRun(const std::string& image) const {
    return "[-i][" + image + "][-o][" + thumbPF + "][500][300][9]";
  }
  Sandbox sandbox;
  testsupport::VirtualDisplay display;
  const std::string a = sandbox.home("a.png"), b = sandbox.home("b.png");
};

TEST_F(PreviewTest, FileClkShowsThumbnailAndPath) {
  startUp();
  FileClk(b);
  EXPECT_EQ(imgPF, b);
  EXPECT_EQ(hug::GRAB(lbl_), b);
  EXPECT_TRUE(previewShows(60, 20));
  EXPECT_EQ(sandbox.scalerRuns(), std::vector<std::string>{scalerRun(b)});
}

// Shell characters in a name reach the scaler as one argument and the label as they are.
TEST_F(PreviewTest, PathWithShellCharactersPassesWhole) {
  const std::string odd = sandbox.home("it's a <b>&c;d $(x) `y`*.png");
  editortest::writePng(odd, 12, 34);
  startUp();
  FileClk(odd);
  EXPECT_EQ(hug::GRAB(lbl_), odd);
  EXPECT_EQ(sandbox.scalerRuns(), std::vector<std::string>{scalerRun(odd)});
  EXPECT_TRUE(previewShows(12, 34));
}

TEST_F(PreviewTest, ListClkTakesTextAfterLastBlank) {
  startWith("Scale : " + a + "\nTile : /home/user/my pics/" + "b.png\n");
  hug::SET(lst_, 1);
  EXPECT_EQ(imgPF, "pics/b.png");
  EXPECT_EQ(hug::GRAB(lbl_), "pics/b.png");
  EXPECT_EQ(sandbox.scalerRuns().back(), scalerRun("pics/b.png"));
}

TEST_F(PreviewTest, SelectingTheSelectedRowRunsNothing) {
  startWith("Scale : " + a + "\nTile : " + b + "\n");
  ASSERT_EQ(sandbox.scalerRuns().size(), 1u);
  hug::SET(lst_, 0);
  EXPECT_EQ(sandbox.scalerRuns().size(), 1u);
  hug::SET(lst_, 1);
  EXPECT_EQ(sandbox.scalerRuns(), (std::vector<std::string>{scalerRun(a), scalerRun(b)}));
  EXPECT_TRUE(previewShows(60, 20));
}

// A failed scaler leaves the last thumbnail in the file; showing it would put
// another image's picture beside the new path.
TEST_F(PreviewTest, FailedScalerShowsMissingImageNotOldThumbnail) {
  startWith("Scale : " + a + "\n");
  ASSERT_TRUE(previewShows(40, 30));
  const std::string bad = sandbox.home("fail.png");
  editortest::writePng(bad, 5, 5);
  FileClk(bad);
  EXPECT_EQ(hug::GRAB(lbl_), bad);
  EXPECT_TRUE(previewShowsMissingIcon());
  FileClk(b);
  EXPECT_TRUE(previewShows(60, 20));
}

TEST_F(PreviewTest, ScalerThatCannotStartShowsMissingImage) {
  startWith("Scale : " + a + "\n");
  ASSERT_TRUE(previewShows(40, 30));
  ASSERT_EQ(chmod(sandbox.bin("vendril").c_str(), 0644), 0);
  testsupport::ScopedEnv path("PATH", sandbox.bin());
  FileClk(b);
  EXPECT_EQ(hug::GRAB(lbl_), b);
  EXPECT_TRUE(previewShowsMissingIcon());
}

TEST_F(PreviewTest, FileThatIsNoImageShowsMissingImage) {
  const std::string text = sandbox.home("notes.png");
  writeFile(text, "no picture here");
  startUp();
  FileClk(text);
  EXPECT_EQ(hug::GRAB(lbl_), text);
  EXPECT_TRUE(previewShowsMissingIcon());
}

}  // namespace
}  // namespace editor
