/*
 * Checks how the list file is read and written, first as plain text through common::listEntries,
 * then on disk through lstSAVE and lstLOAD. Those two take no arguments and work on shared
 * globals: BgPF names the file, imgLst holds the entries, and keepFlg is set when a load could not
 * read what is there. The fixture points the paths into a temporary folder; a test then fills
 * imgLst or the file, makes the call and compares the two sides.
 */
#include "editor/list_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/wallpaper_list.h"
#include "editor/state.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/temp_dir.h"

namespace editor {
namespace {

using testsupport::folderEntries;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using editortest::kHeader;

struct ParseCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  std::string file;
  std::string list;
};

// Short test names in listings.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseListFileTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseListFileTest, KeepsEntriesOnly) {
  EXPECT_EQ(common::listEntries(GetParam().file), GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseListFileTest,
    ::testing::Values(
        ParseCase{"Empty", "", ""}, ParseCase{"HeaderOnly", kHeader + "\n", ""},
        ParseCase{"CommentsAnywhere", "#Tile : /x.png\n\nScale : /a.png\n Center : /b.png\n",
                  "Scale : /a.png\n Center : /b.png"},
        ParseCase{"WrittenByEditor", kHeader + "Scale : /a.png\nTile : /b c.png\n",
                  "Scale : /a.png\nTile : /b c.png"},
        // Only the outer ends are trimmed, so inner entries keep their CR.
        ParseCase{"CrLf", "Scale : /a.png\r\nTile : /b.png\r\n# note\r\nCenter : /c.png\r\n",
                  "Scale : /a.png\r\nTile : /b.png\r\nCenter : /c.png"},
        ParseCase{"BlankLinesAreEntries", "Scale : /a.png\n   \nTile : /b.png\n",
                  "Scale : /a.png\n   \nTile : /b.png"},
        ParseCase{"OuterBlankLinesTrimmed", "  \n\t\nScale : /a.png\n \r\n", "Scale : /a.png"},
        ParseCase{"NoFinalLf", "Stretch : /a.png", "Stretch : /a.png"}),
    [](const auto& param) { return std::string(param.param.name); });

class ListFileTest : public ::testing::Test {
 protected:
  // The reset comes before the paths are set, so that it cannot undo them. The folder is made but
  // the list file is not; a test that needs one writes it.
  void SetUp() override {
    resetState();
    ConfP = home / ".brisvel";
    ASSERT_EQ(mkdir(ConfP.c_str(), 0755), 0);
    BgPF = ConfP + "/brisvel.lst";
  }
  TempDir home;
};

TEST_F(ListFileTest, SavesHeaderListAndOneLf) {
  imgLst = "Scale : /a.png\nTile : /my pics/b&c;<d>.png";
  lstSAVE();
  EXPECT_EQ(readFile(BgPF), kHeader + imgLst + "\n");
  // A temporary file left beside the list would show up here.
  EXPECT_EQ(folderEntries(ConfP), std::vector<std::string>{"brisvel.lst"});
}

TEST_F(ListFileTest, SavesEmptyListAsHeaderAndLf) {
  // imgLst is still empty from the reset. kHeader already ends with an empty line, so the file
  // ends with three LFs.
  lstSAVE();
  EXPECT_EQ(readFile(BgPF), kHeader + "\n");
}

TEST_F(ListFileTest, SaveDropsEmptyLines) {
  imgLst = "\nScale : /a.png\n\n\nTile : /b.png\n";
  lstSAVE();
  EXPECT_EQ(imgLst, "Scale : /a.png\nTile : /b.png");
  EXPECT_EQ(readFile(BgPF), kHeader + imgLst + "\n");
}

TEST_F(ListFileTest, RoundTrip) {
  const std::vector<std::string> lists = {"", "Scale : /a.png",
                                          " x\n#y\nCenter : /c d.png\t\n  \nz",
                                          "Tile : /$HOME/`id`/*.png\nStretch : /\\n.png"};
  for (const auto& list : lists) {
    // The text is first brought to the form a load gives, since comments and outer blanks cannot
    // come back. In the third list "#y" and the very first blank go, while the tab and the line of
    // blanks stay.
    imgLst = common::listEntries(list);
    const std::string saved = imgLst;
    lstSAVE();
    imgLst = "stale";
    lstLOAD();
    EXPECT_EQ(imgLst, saved);
  }
}

TEST_F(ListFileTest, UnreadableOrMissingFileLoadsEmpty) {
  imgLst = "stale";
  lstLOAD();
  EXPECT_EQ(imgLst, "");
  ASSERT_EQ(mkdir(BgPF.c_str(), 0755), 0);  // a folder cannot be read as a file
  imgLst = "stale";
  lstLOAD();
  EXPECT_EQ(imgLst, "");
}

// What is there but could not be read stays, whatever the saves after the load.
TEST_F(ListFileTest, FileThatCouldNotBeLoadedIsNeverSavedOver) {
  // Opening a FIFO for reading normally waits for a writer, so a load that did not look at the
  // file's type would hang here.
  ASSERT_EQ(mkfifo(BgPF.c_str(), 0600), 0);
  struct stat before;
  ASSERT_EQ(lstat(BgPF.c_str(), &before), 0);
  testing::internal::CaptureStderr();
  lstLOAD();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "brisvel: cannot read " + BgPF + ": Not a regular file; it will not be saved over\n");
  EXPECT_EQ(imgLst, "");
  EXPECT_EQ(keepFlg, 1);
  imgLst = "Scale : /a.png";
  // Two saves, because the refusal must outlast the first one.
  for (int save = 0; save < 2; ++save) {
    testing::internal::CaptureStderr();
    lstSAVE();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brisvel: not saving " + BgPF + ": it could not be read at start-up\n");
  }
  struct stat after;
  ASSERT_EQ(lstat(BgPF.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
  // The same inode number speaks against a FIFO that was removed and made anew.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(folderEntries(ConfP), std::vector<std::string>{"brisvel.lst"});
  EXPECT_EQ(imgLst, "Scale : /a.png");
}

TEST_F(ListFileTest, SaveThroughLinkReplacesTargetAndKeepsLink) {
  const std::string target = home / "lists.txt";
  writeFile(target, "old\n");
  // A relative target counts from the link's own folder, .brisvel, so this leads to lists.txt in
  // home.
  ASSERT_EQ(symlink("../lists.txt", BgPF.c_str()), 0);
  imgLst = "Scale : /a.png";
  lstSAVE();
  struct stat st;
  ASSERT_EQ(lstat(BgPF.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(target), kHeader + "Scale : /a.png\n");
}

TEST_F(ListFileTest, SaveKeepsModeOfReplacedFile) {
  writeFile(BgPF, "old\n");
  ASSERT_EQ(chmod(BgPF.c_str(), 0640), 0);
  lstSAVE();
  struct stat st;
  ASSERT_EQ(stat(BgPF.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write that runs out of room half-way must not leave a cut list behind.
TEST_F(ListFileTest, FailedSaveLeavesOldFileAndNoTemporary) {
  const std::string old = kHeader + "Scale : /old.png\n";
  writeFile(BgPF, old);
  imgLst = std::string(4096, 'x');
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  // By default this signal ends the process; ignored, the write fails with EFBIG instead. The text
  // is 75 + 4096 + 1 bytes, well past the 100 allowed.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The captured output goes to a file too, so the whole message has to fit in the 100 bytes.
  testing::internal::CaptureStderr();
  lstSAVE();
  const std::string err = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(readFile(BgPF), old);
  EXPECT_EQ(folderEntries(ConfP), std::vector<std::string>{"brisvel.lst"});
  EXPECT_EQ(err, "brisvel: cannot save " + BgPF + ": File too large\n");
  EXPECT_EQ(imgLst, std::string(4096, 'x'));
}

TEST_F(ListFileTest, SaveIntoMissingFolderReportsIt) {
  BgPF = home / "gone/brisvel.lst";
  testing::internal::CaptureStderr();
  lstSAVE();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "brisvel: cannot save " + BgPF + ": No such file or directory\n");
}

}  // namespace
}  // namespace editor
