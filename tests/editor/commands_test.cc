#include "editor/commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/text_position.h"
#include "editor/service.h"
#include "editor/startup.h"
#include "editor/state.h"
#include "hug/hug.h"
#include "tests/editor/editor_fixture.h"

namespace editor {
namespace {

using editortest::Sandbox;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

using editortest::kHeader;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
  void startWith(const std::string& entries) {
    mkdir(sandbox.home(".brisvel").c_str(), 0755);
    if (!entries.empty()) writeFile(sandbox.home(".brisvel/brisvel.lst"), entries);
    startUp();
  }
  // The rows of lst_ as one text, LF between them.
  std::string rows() {
    std::string text;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(hug::gtkWidgetOf(lst_)));
    GtkTreeIter it;
    for (bool more = gtk_tree_model_get_iter_first(model, &it); more;
         more = gtk_tree_model_iter_next(model, &it)) {
      gchar* row = nullptr;
      gtk_tree_model_get(model, &it, 0, &row, -1);
      text += (text.empty() ? "" : "\n") + std::string(row);
      g_free(row);
    }
    return text;
  }
  void click(hug::Handle button) { gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(button))); }
  Sandbox sandbox;
  testsupport::VirtualDisplay display;
};

enum class Op { kAdd, kAddTwice, kRemove, kUp, kDown, kRemoveThenAddThenDown };

struct EditCase {
  const char* name;
  std::string list;   // entries at start
  int selected;       // row selected before the command, -1 for none
  std::string image;  // imgPF before the command
  Op op;
  std::string after;  // imgLst afterwards
  int selectedAfter;
};

// Short test names in listings.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditTest : public CommandsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, ListWidgetAndSelection) {
  const EditCase& c = GetParam();
  startWith(c.list.empty() ? "" : c.list + "\n");
  if (c.selected == -1) {
    hug::TEXT(lst_, "");
    lstSZ = 0;
    for (const auto& line : editortest::linesOf(c.list)) {
      hug::TEXT(lst_, line);
      ++lstSZ;
    }
  } else {
    hug::SET(lst_, c.selected);
  }
  ASSERT_EQ(hug::GET(lst_), c.selected);
  imgPF = c.image;
  switch (c.op) {
    case Op::kAdd:
      click(btnAdd_);
      break;
    case Op::kAddTwice:
      click(btnAdd_);
      click(btnAdd_);
      break;
    case Op::kRemove:
      click(btnRem_);
      break;
    case Op::kUp:
      click(btnUp_);
      break;
    case Op::kDown:
      click(btnDn_);
      break;
    case Op::kRemoveThenAddThenDown:
      click(btnRem_);
      EXPECT_EQ(lstSZ, 0);
      imgPF = "/z.png";
      click(btnAdd_);
      EXPECT_EQ(lstSZ, 1);
      hug::SET(lst_, 0);
      click(btnDn_);
      break;
  }
  EXPECT_EQ(imgLst, c.after);
  EXPECT_EQ(rows(), c.after);
  EXPECT_EQ(lstSZ, static_cast<int>(editortest::linesOf(c.after).size()));
  EXPECT_EQ(hug::GET(lst_), c.selectedAfter);
  // The preview follows the row the command selects.
  if (c.selectedAfter != c.selected) {
    EXPECT_EQ(imgPF, common::afterLastBlank(hug::GRAB(lst_)));
  }
  // Nothing here writes the list file.
  EXPECT_EQ(readFile(BgPF), c.list.empty() ? "" : c.list + "\n");
}

const std::string abc = "Scale : /a\nTile : /b\nCenter : /c";

INSTANTIATE_TEST_SUITE_P(
    Table, EditTest,
    ::testing::Values(
        EditCase{"AddWithoutImage", abc, 0, "", Op::kAdd, abc, 0},
        EditCase{"AddToEmpty", "", -1, "/n.png", Op::kAdd, "Scale : /n.png", -1},
        EditCase{"AddKeepsSelection", abc, 1, "/n.png", Op::kAdd, abc + "\nScale : /n.png", 1},
        EditCase{"AddSameTwice", "", -1, "/n.png", Op::kAddTwice, "Scale : /n.png\nScale : /n.png",
                 -1},
        EditCase{"RemoveNoSelection", abc, -1, "/x", Op::kRemove, abc, -1},
        EditCase{"UpNoSelection", abc, -1, "/x", Op::kUp, abc, -1},
        EditCase{"DownNoSelection", abc, -1, "/x", Op::kDown, abc, -1},
        EditCase{"UpFirst", abc, 0, "/a", Op::kUp, abc, 0},
        EditCase{"DownLast", abc, 2, "/c", Op::kDown, abc, 2},
        EditCase{"RemoveLastOfThree", abc, 2, "/c", Op::kRemove, "Scale : /a\nTile : /b", 1},
        EditCase{"RemoveMiddle", abc, 1, "/b", Op::kRemove, "Scale : /a\nCenter : /c", 1},
        EditCase{"RemoveFirst", abc, 0, "/a", Op::kRemove, "Tile : /b\nCenter : /c", 0},
        EditCase{"RemoveOnly", "Scale : /a", 0, "/a", Op::kRemove, "", -1},
        EditCase{"RemoveOnlyAddDown", "Scale : /a", 0, "/a", Op::kRemoveThenAddThenDown,
                 "Scale : /z.png", 0},
        EditCase{"UpLast", abc, 2, "/c", Op::kUp, "Scale : /a\nCenter : /c\nTile : /b", 1},
        EditCase{"DownFirst", abc, 0, "/a", Op::kDown, "Tile : /b\nScale : /a\nCenter : /c", 1}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CommandsTest, RemovingTheOnlyEntryLeavesEmptyPathAndLabel) {
  startWith("Scale : /a\n");
  click(btnRem_);
  EXPECT_EQ(imgPF, "");
  EXPECT_EQ(hug::GRAB(lbl_), "");
  // Emptying the list ran the preview once more, for no row, with the empty path.
  const auto runs = sandbox.scalerRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], "[-i][][-o][" + thumbPF + "][500][300][9]");
}

TEST_F(CommandsTest, ApplyWhileOffSavesAndRunsNoService) {
  startWith("Scale : /a\n");
  ASSERT_EQ(hug::GRAB(btnStStop_), "Start Brisvel");
  imgPF = "/n.png";
  click(btnAdd_);
  click(btnApply_);
  EXPECT_EQ(readFile(BgPF), kHeader + "Scale : /a\nScale : /n.png\n");
  EXPECT_TRUE(sandbox.serviceRuns().empty());
}

TEST_F(CommandsTest, ApplyWhileOnSavesFirstThenRunsService) {
  writeFile(sandbox.home(".desktop.conf"), "Run=on\n");
  startWith("Scale : /a\n");
  ASSERT_EQ(hug::GRAB(btnStStop_), "Stop Brisvel");
  imgPF = "/n.png";
  click(btnAdd_);
  click(btnApply_);
  EXPECT_EQ(readFile(BgPF), kHeader + "Scale : /a\nScale : /n.png\n");
  // No window manager here, so wmctrl names no desktop; the stand-in saw both entries saved.
  EXPECT_EQ(sandbox.serviceRuns(), std::vector<std::string>{" Run=on entries=2"});
}

// A list file that is there but cannot be read loaded as no entries; saving
// those over it would lose the user's list, so Apply leaves it and goes on.
TEST_F(CommandsTest, ApplyLeavesAnUnreadListFileAndStillRunsTheService) {
  writeFile(sandbox.home(".desktop.conf"), "Run=on\n");
  mkdir(sandbox.home(".brisvel").c_str(), 0755);
  // A folder in the way: the stand-in service counts entries with grep, which a
  // FIFO would keep waiting.
  const std::string list = sandbox.home(".brisvel/brisvel.lst");
  ASSERT_EQ(mkdir(list.c_str(), 0755), 0);
  struct stat before;
  ASSERT_EQ(lstat(list.c_str(), &before), 0);
  testing::internal::CaptureStderr();
  startUp();
  imgPF = "/n.png";
  click(btnAdd_);
  click(btnApply_);
  const std::string errors = testing::internal::GetCapturedStderr();
  // wmctrl's own complaint about the missing window manager may follow.
  EXPECT_EQ(errors.rfind("brisvel: cannot read " + list +
                             ": Not a regular file; it will not be saved over\n"
                             "brisvel: not saving " +
                             list + ": it could not be read at start-up\n",
                         0),
            0u)
      << errors;
  struct stat after;
  ASSERT_EQ(lstat(list.c_str(), &after), 0);
  EXPECT_TRUE(S_ISDIR(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(imgLst, "Scale : /n.png");
  EXPECT_EQ(sandbox.serviceRuns().size(), 1u);
}

TEST_F(CommandsTest, StartStopTwiceEndsOffWithOneServiceRun) {
  writeFile(sandbox.home(".desktop.conf"), "Delay=3\nRun=off\n# Run=x\n");
  startUp();
  click(btnStStop_);
  EXPECT_EQ(hug::GRAB(btnStStop_), "Stop Brisvel");
  EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), "Delay=3\nRun=on\n# Run=x\n");
  click(btnStStop_);
  EXPECT_EQ(hug::GRAB(btnStStop_), "Start Brisvel");
  EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), "Delay=3\nRun=off\n# Run=x\n");
  // The service ran once, after the switch was on.
  const auto runs = sandbox.serviceRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].substr(0, 7), " Run=on");
}

// Start and Stop change the value alone: what follows it on the line, and every other
// line, stays as the user wrote it.
TEST_F(CommandsTest, StartAndStopChangeOnlyTheRunValue) {
  struct Case {
    const char *before, *on, *off;
  };
  const Case cases[] = {
      {"Run=off # mine\n", "Run=on # mine\n", "Run=off # mine\n"},
      {"Run=\"off\"  # quoted\n", "Run=on  # quoted\n", "Run=off  # quoted\n"},
      {"Run='off';Delay=3\n", "Run=on;Delay=3\n", "Run=off;Delay=3\n"},
      {"Run=\tx=1\n", "Run=on\tx=1\n", "Run=off\tx=1\n"},
      {"# Run=off here\nRun=off#c\n  Run=off\n", "# Run=off here\nRun=on#c\n  Run=off\n",
       "# Run=off here\nRun=off#c\n  Run=off\n"},
  };
  startUp();
  for (const Case& c : cases) {
    writeFile(sandbox.home(".desktop.conf"), c.before);
    switchService(true);
    EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), c.on) << c.before;
    switchService(false);
    EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), c.off) << c.before;
  }
}

TEST_F(CommandsTest, SettingsWithoutRunLineStayWithout) {
  writeFile(sandbox.home(".desktop.conf"), "Delay=3\n");
  startUp();
  ASSERT_EQ(hug::GRAB(btnStStop_), "Stop Brisvel");
  click(btnStStop_);
  click(btnStStop_);
  EXPECT_EQ(hug::GRAB(btnStStop_), "Stop Brisvel");
  EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), "Delay=3\n");
  EXPECT_EQ(sandbox.serviceRuns().size(), 1u);
}

// sed would wait on the FIFO for good, with the window frozen; the service still runs.
TEST_F(CommandsTest, StartAndStopLeaveASettingsFifoAlone) {
  const std::string conf = sandbox.home(".desktop.conf");
  ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
  display.startWindowManager();  // so that wmctrl has nothing to say
  testing::internal::CaptureStderr();
  startUp();
  click(btnStStop_);
  click(btnStStop_);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string refused = "brisvel: cannot change " + conf + ": Not a regular file\n";
  EXPECT_EQ(errors, "brisvel: cannot read " + conf +
                        ": Not a regular file; the service is taken as off\n" + refused + refused);
  EXPECT_EQ(hug::GRAB(btnStStop_), "Start Brisvel");
  EXPECT_EQ(sandbox.serviceRuns().size(), 1u);
  struct stat st;
  ASSERT_EQ(lstat(conf.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CommandsTest, RunAtBootMakesAndRemovesLink) {
  const std::string link = sandbox.home("Startup/brisvel");
  ASSERT_EQ(mkdir(sandbox.home("Startup").c_str(), 0755), 0);
  startUp();
  click(chk_);
  ASSERT_EQ(hug::GET(chk_), 1);
  char target[64] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/opt/bin/marvot");
  click(chk_);
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_FALSE(exists(link));
}

// Unticked with the service off, nothing of it runs now or at the next login: the desktop
// programs' backgrounds it changed come back at once. While it is on they stay with it.
TEST_F(CommandsTest, UntickingRunAtBootGivesTheBackgroundsBackWhileTheServiceIsOff) {
  struct Case {
    const char* run;
    std::vector<std::string> runs;
  };
  const Case cases[] = {{"Run=off\n", {"[--give-back] Run=off entries="}}, {"Run=on\n", {}}};
  for (const Case& c : cases) {
    writeFile(sandbox.home(".desktop.conf"), c.run);
    unlink(sandbox.bin("marvot.log").c_str());
    startUp();
    click(chk_);
    ASSERT_EQ(hug::GET(chk_), 1);
    EXPECT_TRUE(sandbox.serviceRuns().empty()) << c.run;
    click(chk_);
    ASSERT_EQ(hug::GET(chk_), 0);
    EXPECT_EQ(sandbox.serviceRuns(), c.runs) << c.run;
    gtk_widget_destroy(hug::gtkWidgetOf(win_));
    resetState();
  }
}

// A fresh account has no Startup folder: the tick makes it, then the link.
TEST_F(CommandsTest, RunAtBootOnFreshAccountMakesFolderAndLink) {
  startUp();
  click(chk_);
  EXPECT_EQ(hug::GET(chk_), 1);
  struct stat st {};
  ASSERT_EQ(stat(sandbox.home("Startup").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask);
  char target[64] = {};
  ASSERT_GT(readlink(sandbox.home("Startup/brisvel").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/opt/bin/marvot");
  click(chk_);
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_FALSE(exists(sandbox.home("Startup/brisvel")));
}

// A plain file named Startup cannot hold the link: the box must not claim one.
TEST_F(CommandsTest, RunAtBootWhereNoLinkCanBeMadeReportsAndUnticks) {
  writeFile(sandbox.home("Startup"), "notes\n");
  startUp();
  testing::internal::CaptureStderr();
  click(chk_);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string line =
      "brisvel: cannot make " + sandbox.home("Startup/brisvel") + ": Not a directory\n";
  // ln's own message comes first; the editor's line names the path and the reason.
  EXPECT_EQ(errors.substr(errors.size() - std::min(errors.size(), line.size())), line) << errors;
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_EQ(chkFlg, 0);
  EXPECT_EQ(readFile(sandbox.home("Startup")), "notes\n");
  click(chk_);  // a second try reports again, and still deletes nothing
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_EQ(readFile(sandbox.home("Startup")), "notes\n");
}

struct BootTargetCase {
  const char* name;
  bool targetThere;
  std::string marvotFolder;  // in the sandbox's bin folder, first on PATH
  std::string shownMarvot;   // the program as the advice writes it, $BIN for the bin folder
};

// Short test names in listings.
void PrintTo(const BootTargetCase& c, std::ostream* os) { *os << c.name; }

class BootTargetTest : public CommandsTest, public ::testing::WithParamInterface<BootTargetCase> {
 protected:
  // A folder of the test's own stands for /opt, so the target is there or not as the case
  // says, whatever this machine has installed.
  void SetUp() override {
    CommandsTest::SetUp();
    if (GetParam().targetThere) {
      ASSERT_EQ(mkdir((opt / "bin").c_str(), 0755), 0);
      testsupport::makeExecutable(opt / "bin/marvot", "#!/bin/sh\n");
    }
    editortest::showFolderAt(opt.path(), "/opt");
  }
  testsupport::TempDir opt;
};

// A user install into ~/.local has no /opt/bin/marvot: the link is made and the box stays
// ticked, as it promises, and the user learns what makes the login start the service.
TEST_P(BootTargetTest, LinkIsMadeAndAMissingTargetIsSaid) {
  const BootTargetCase& c = GetParam();
  std::string marvot = sandbox.bin("marvot");
  std::unique_ptr<testsupport::ScopedEnv> path;
  if (!c.marvotFolder.empty()) {
    const std::string folder = sandbox.bin(c.marvotFolder);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(rename(marvot.c_str(), (folder + "/marvot").c_str()), 0);
    marvot = folder + "/marvot";
    // An empty entry and a folder without marvot come first: both are passed over.
    path = std::make_unique<testsupport::ScopedEnv>(
        "PATH", ":" + sandbox.bin() + ":" + folder + ":" + std::getenv("PATH"));
  }
  startUp();
  testing::internal::CaptureStderr();
  click(chk_);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string link = sandbox.home("Startup/brisvel");
  std::string shown = c.shownMarvot;
  shown.replace(shown.find("$BIN"), 4, sandbox.bin());
  EXPECT_EQ(errors, c.targetThere ? ""
                                  : "brisvel: /opt/bin/marvot does not exist, so " + link +
                                        " starts nothing at login; to make it, as root: mkdir "
                                        "-p /opt/bin && ln -sfn " +
                                        shown + " /opt/bin/marvot\n");
  EXPECT_EQ(hug::GET(chk_), 1);
  char target[64] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/opt/bin/marvot");
}

INSTANTIATE_TEST_SUITE_P(Table, BootTargetTest,
                         ::testing::Values(BootTargetCase{"TargetThere", true, "", "$BIN"},
                                           BootTargetCase{"TargetMissing", false, "",
                                                          "$BIN/marvot"},
                                           BootTargetCase{"QuotedForTheShell", false, "my tool's",
                                                          "'$BIN/my tool'\\''s/marvot'"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CommandsTest, UntickAfterLinkWasDeletedGoesOn) {
  ASSERT_EQ(mkdir(sandbox.home("Startup").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/opt/bin/marvot", sandbox.home("Startup/brisvel").c_str()), 0);
  startUp();
  ASSERT_EQ(hug::GET(chk_), 1);
  ASSERT_EQ(unlink(sandbox.home("Startup/brisvel").c_str()), 0);
  testing::internal::CaptureStderr();
  click(chk_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_EQ(chkFlg, 0);
}

// Something that cannot be deleted still stands there, so the box goes back
// to ticked, without making a link.
TEST_F(CommandsTest, UntickThatCannotDeleteReportsAndTicksAgain) {
  const std::string stuck = sandbox.home("Startup/brisvel");
  ASSERT_EQ(mkdir(sandbox.home("Startup").c_str(), 0755), 0);
  startUp();
  click(chk_);
  ASSERT_EQ(unlink(stuck.c_str()), 0);
  ASSERT_EQ(mkdir(stuck.c_str(), 0755), 0);  // unlink refuses a folder
  testing::internal::CaptureStderr();
  click(chk_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "brisvel: cannot delete " + stuck + ": Is a directory\n");
  EXPECT_EQ(hug::GET(chk_), 1);
  EXPECT_EQ(chkFlg, 0);
  struct stat st;
  ASSERT_EQ(lstat(stuck.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(stuck + "/marvot"));  // ln -sfT would have put nothing here either
}

TEST_F(CommandsTest, CloseAfterUnsavedEditsEndsWithZeroAndKeepsFile) {
  startWith("Scale : /a\n");
  imgPF = "/n.png";
  click(btnAdd_);
  hug::SET(lst_, 0);
  click(btnRem_);
  EXPECT_EXIT(click(btnClose_), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(BgPF), "Scale : /a\n");
}

}  // namespace
}  // namespace editor
