#include "editor/preview.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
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
  // The order matters: a and b are built from sandbox, and display is destroyed before the sandbox
  // puts the environment back.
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

struct SeparatorCase {
  const char* name;
  std::string entry;  // "@" stands for the folder "my pics" in the home folder
  std::string image;  // the same
  int width, height;  // of the preview; 0 when the path names no file
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

class SeparatorTest : public PreviewTest, public ::testing::WithParamInterface<SeparatorCase> {
 protected:
  // Puts the folder in place of the first "@", as its path is known only at run time. In "Tile :
  // @/b c.png" the "@" is at 7, so "Tile : " and "/b c.png" are kept around it.
  std::string expand(const std::string& text) const {
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(0, at) + folder + text.substr(at + 1);
  }
  const std::string folder = sandbox.home("my pics");
};

// An entry's image is everything after its first " : ", blanks and all; only an
// entry without one falls back to the text after its last blank.
TEST_P(SeparatorTest, ListClkAndAddTakeTheImagePathOfTheEntry) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  editortest::writePng(folder + "/b c.png", 60, 20);
  editortest::writePng(folder + "/d : e.png", 30, 70);
  const std::string image = expand(GetParam().image);
  // The start selects row 0, and choosing a selected row runs nothing, so the entry under test
  // goes into row 1.
  startWith("Scale : " + a + "\n" + expand(GetParam().entry) + "\n");
  hug::SET(lst_, 1);
  EXPECT_EQ(imgPF, image);
  EXPECT_EQ(hug::GRAB(lbl_), image);
  // Only the last run counts, because the start has already scaled a.
  EXPECT_EQ(sandbox.scalerRuns().back(), scalerRun(image));
  if (GetParam().width > 0) {
    EXPECT_TRUE(previewShows(GetParam().width, GetParam().height));
  }
  gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(btnAdd_)));
  // The new entry takes its mode from the mode box, which still stands at Scale, and not from the
  // selected entry, which may say Tile.
  EXPECT_EQ(imgLst.substr(imgLst.rfind('\n') + 1), "Scale : " + image);
}

// "Tile:@/b c.png" holds no " : ", so the text after its last blank, c.png, is taken. That names
// no file, hence the zero sizes.
INSTANTIATE_TEST_SUITE_P(
    Table, SeparatorTest,
    ::testing::Values(SeparatorCase{"BlankInPath", "Tile : @/b c.png", "@/b c.png", 60, 20},
                      SeparatorCase{"SeparatorInPath", " Center : @/d : e.png", "@/d : e.png", 30,
                                    70},
                      SeparatorCase{"NoSeparator", "Tile:@/b c.png", "c.png", 0, 0},
                      SeparatorCase{"NoBlank", "b.png", "b.png", 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PreviewTest, StartUpPreviewsAFirstEntryWhosePathHoldsBlanks) {
  const std::string folder = sandbox.home("my pics");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string spaced = folder + "/a b.png";
  editortest::writePng(spaced, 60, 20);
  startWith("Center : " + spaced + "\nScale : " + a + "\n");
  EXPECT_EQ(imgPF, spaced);
  EXPECT_EQ(sandbox.scalerRuns(), std::vector<std::string>{scalerRun(spaced)});
  EXPECT_TRUE(previewShows(60, 20));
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
  // The icon must not stick: the next good image is shown again.
  FileClk(b);
  EXPECT_TRUE(previewShows(60, 20));
}

TEST_F(PreviewTest, ScalerThatCannotStartShowsMissingImage) {
  startWith("Scale : " + a + "\n");
  ASSERT_TRUE(previewShows(40, 30));
  // Without an execute bit the program cannot be started, even by root. PATH is then cut to this
  // one folder, so that no other vendril is found.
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
