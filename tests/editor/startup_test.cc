/*
 * Starts the editor inside the test process on a virtual display and compares its global widgets
 * and variables with the files prepared beforehand. A test first lays out the settings, list,
 * autostart entry or gtkrc it needs in the sandbox's home, then calls startUp(), which reads them
 * and builds the window. The parameterised suites inherit the same fixture and run one body over a
 * table of cases, each pairing an input with the expected outcome. Order matters throughout: files
 * and environment variables must be in place before startUp(), and sizes can be measured only
 * after the window is mapped.
 */
#include "editor/startup.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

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

// Members are built in the order declared and destroyed in reverse, so the display goes before the
// sandbox restores the environment. GoogleTest makes a new fixture object for each test, so no
// test finds another's files.
class StartupTest : public ::testing::Test {
 protected:
  // The editor's state is global and outlives a fixture object; without the reset, a later test in
  // the same process would begin with the values of the one before.
  void SetUp() override { resetState(); }
  Sandbox sandbox;
  testsupport::VirtualDisplay display;
};

// The home folder starts empty, so whatever is found afterwards was made by startUp(): the
// settings with the service off and the folder, but no list file.
TEST_F(StartupTest, FirstStartMakesSettingsAndShowsEmptyWindow) {
  startUp();
  EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), "Run=off\n");
  struct stat st;
  ASSERT_EQ(stat(sandbox.home(".brisvel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(sandbox.home(".brisvel/brisvel.lst")));
  EXPECT_EQ(hug::GRAB(btnStStop_), "Start Brisvel");
  EXPECT_EQ(hug::GET(chk_), 0);
  EXPECT_EQ(lstSZ, 0);
  // With no rows there is nothing to choose, which the list reports as -1; row 0 would mean the
  // first entry.
  EXPECT_EQ(hug::GET(lst_), -1);
  EXPECT_EQ(imgPF, "");
  EXPECT_EQ(hug::GRAB(lbl_), "");
  EXPECT_TRUE(editortest::previewShowsMissingIcon());
  // Without a first entry there is no picture to scale, so the scaler must not run at all.
  EXPECT_TRUE(sandbox.scalerRuns().empty());
  EXPECT_EQ(chkFlg, 0);
  // The mode box: four modes in this order, the first chosen.
  GtkComboBox* modes = GTK_COMBO_BOX(hug::gtkWidgetOf(cboStyle_));
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(modes);
  GtkTreeIter it;
  // An empty model makes the first call return false, so the loop never reads an iterator that was
  // not set.
  for (bool more = gtk_tree_model_get_iter_first(model, &it); more;
       more = gtk_tree_model_iter_next(model, &it)) {
    gchar* item = nullptr;
    // GTK hands out a copy of the string, which the caller frees; the -1 ends the list of column
    // and pointer pairs.
    gtk_tree_model_get(model, &it, 0, &item, -1);
    items.push_back(item);
    g_free(item);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Scale", "Stretch", "Center", "Tile"}));
  EXPECT_EQ(hug::GRAB(cboStyle_), "Scale");
}

TEST_F(StartupTest, ListGivesFirstEntrysThumbnail) {
  const std::string a = sandbox.home("a.png"), b = sandbox.home("b.png");
  editortest::writePng(a, 40, 30);
  // The two sizes differ so that the preview check below can tell which entry was shown.
  editortest::writePng(b, 20, 10);
  ASSERT_EQ(mkdir(sandbox.home(".brisvel").c_str(), 0755), 0);
  writeFile(sandbox.home(".brisvel/brisvel.lst"),
            kHeader + "Tile : " + a + "\nScale : " + b + "\n");
  startUp();
  EXPECT_EQ(lstSZ, 2);
  EXPECT_EQ(hug::GET(lst_), 0);
  EXPECT_EQ(imgPF, a);
  EXPECT_EQ(hug::GRAB(lbl_), a);
  // Comparing the whole vector proves one single run, for the first entry: b.png is not scaled
  // ahead of being chosen.
  EXPECT_EQ(sandbox.scalerRuns(),
            std::vector<std::string>{"[-i][" + a + "][-o][" + thumbPF + "][500][300][9]"});
  EXPECT_TRUE(editortest::previewShows(40, 30));
}

// The list is the complete text of the list file, and imgPF is the path expected both in the
// variable and on the label.
struct FirstEntryCase {
  const char* name;
  std::string list;
  std::string imgPF;
};

// Short test names in listings.
void PrintTo(const FirstEntryCase& c, std::ostream* os) { *os << c.name; }

class FirstEntryTest : public StartupTest, public ::testing::WithParamInterface<FirstEntryCase> {};

TEST_P(FirstEntryTest, ImagePathIsTextAfterTheFirstSeparator) {
  ASSERT_EQ(mkdir(sandbox.home(".brisvel").c_str(), 0755), 0);
  writeFile(sandbox.home(".brisvel/brisvel.lst"), GetParam().list);
  startUp();
  EXPECT_EQ(imgPF, GetParam().imgPF);
  EXPECT_EQ(hug::GRAB(lbl_), GetParam().imgPF);
}

// The rows cover a last line without LF, a blank inside the path, comment and empty lines before
// the entry, a CR at the line's end, and a header alone, which gives an empty path. Without " : "
// the path is what follows the first blank: "Scale:/my pics/a.png" gives "pics/a.png".
INSTANTIATE_TEST_SUITE_P(
    Table, FirstEntryTest,
    ::testing::Values(FirstEntryCase{"OnlyEntry", "Tile : /pics/a.png", "/pics/a.png"},
                      FirstEntryCase{"BlankInPath", "Scale : /my pics/a.png\nTile : /b.png\n",
                                     "/my pics/a.png"},
                      FirstEntryCase{"NoSeparator", "Scale:/my pics/a.png\n", "pics/a.png"},
                      FirstEntryCase{"CommentsFirst", "#x\n\n  Center : /c.png\r\n", "/c.png"},
                      FirstEntryCase{"NoEntries", kHeader + "\n", ""}),
    [](const auto& param) { return std::string(param.param.name); });

struct RunCase {
  const char* name;
  std::string settings;
  std::string caption;
};

// Short test names in listings.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunValueTest : public StartupTest, public ::testing::WithParamInterface<RunCase> {};

// The button offers the opposite of the current state, so "Start Brisvel" means the service was
// taken as off.
TEST_P(RunValueTest, CaptionFollowsRunValue) {
  writeFile(sandbox.home(".desktop.conf"), GetParam().settings);
  startUp();
  EXPECT_EQ(hug::GRAB(btnStStop_), GetParam().caption);
  // Even an empty settings file stays empty: the default "Run=off" is written only when there is
  // no file, as in the first-start test.
  EXPECT_EQ(readFile(sandbox.home(".desktop.conf")), GetParam().settings);  // only read
}

// Only the exact value "off" counts as off. "Run=OFF", a file without a Run line and an empty file
// all count as on and give "Stop Brisvel".
INSTANTIATE_TEST_SUITE_P(Table, RunValueTest,
                         ::testing::Values(RunCase{"Off", "Run=off\n", "Start Brisvel"},
                                           RunCase{"OffAmongOthers", "Delay=3\nRun=off\nMode=x\n",
                                                   "Start Brisvel"},
                                           RunCase{"On", "Run=on\n", "Stop Brisvel"},
                                           RunCase{"Upper", "Run=OFF\n", "Stop Brisvel"},
                                           RunCase{"NoRunLine", "Delay=3\n", "Stop Brisvel"},
                                           RunCase{"Empty", "", "Stop Brisvel"}),
                         [](const auto& param) { return std::string(param.param.name); });

// What stands at the settings path. kDevice and kLinkedFile are both symbolic links and differ
// only in what they point to, so a check on the link alone could not tell them apart.
enum class Settings { kFifo, kDevice, kFolder, kLinkedFile };

struct SettingsKindCase {
  const char* name;
  Settings kind;
  std::string caption;
  // True when startUp() must report the path on standard error and go on as if the service were
  // off.
  bool refused;
};

// Short test names in listings.
void PrintTo(const SettingsKindCase& c, std::ostream* os) { *os << c.name; }

class SettingsKindTest : public StartupTest,
                         public ::testing::WithParamInterface<SettingsKindCase> {};

// The query's shell would wait on a FIFO, or read a device, for good: no window.
TEST_P(SettingsKindTest, OnlyARegularFileIsQueried) {
  const std::string conf = sandbox.home(".desktop.conf");
  switch (GetParam().kind) {
    case Settings::kFifo:
      ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
      break;
    case Settings::kDevice:
      // Reading /dev/zero never reaches an end of file, so a query that followed this link would
      // not return.
      ASSERT_EQ(symlink("/dev/zero", conf.c_str()), 0);
      break;
    case Settings::kFolder:
      ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
      break;
    case Settings::kLinkedFile:
      ASSERT_EQ(mkdir(sandbox.home("dotfiles").c_str(), 0755), 0);
      writeFile(sandbox.home("dotfiles/desktop.conf"), "Run=on\n");
      // The relative target is resolved from the folder holding the link, the sandbox's home,
      // whatever the current folder is.
      ASSERT_EQ(symlink("dotfiles/desktop.conf", conf.c_str()), 0);
      break;
  }
  testing::internal::CaptureStderr();
  startUp();
  // The whole captured text is compared, so the accepted link must produce no message at all, and
  // a refused path exactly one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            GetParam().refused ? "brisvel: cannot read " + conf +
                                     ": Not a regular file; the service is taken as off\n"
                               : "");
  EXPECT_EQ(hug::GRAB(btnStStop_), GetParam().caption);
  // A refused settings file must not stop start-up: the window is still built.
  EXPECT_NE(hug::gtkWidgetOf(win_), nullptr);
  struct stat st;
  // lstat looks at the entry itself; stat would follow the two links and report their targets,
  // hiding a link that had been replaced by a file.
  ASSERT_EQ(lstat(conf.c_str(), &st), 0);
  // Left as it was.
  const Settings kind = GetParam().kind;
  EXPECT_EQ(S_ISFIFO(st.st_mode), kind == Settings::kFifo);
  EXPECT_EQ(S_ISDIR(st.st_mode), kind == Settings::kFolder);
  EXPECT_EQ(S_ISLNK(st.st_mode), kind == Settings::kDevice || kind == Settings::kLinkedFile);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsKindTest,
    ::testing::Values(SettingsKindCase{"Fifo", Settings::kFifo, "Start Brisvel", true},
                      SettingsKindCase{"LinkToDevice", Settings::kDevice, "Start Brisvel", true},
                      SettingsKindCase{"Folder", Settings::kFolder, "Start Brisvel", true},
                      SettingsKindCase{"LinkToFile", Settings::kLinkedFile, "Stop Brisvel", false}),
    [](const auto& param) { return std::string(param.param.name); });

// What stands at Startup/brisvel before start-up; a dangling link names a target that does not
// exist.
enum class Autostart { kNone, kLink, kDangling, kFile };

struct BootCase {
  const char* name;
  Autostart autostart;
  int ticked;
};

// Short test names in listings.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class BootBoxTest : public StartupTest, public ::testing::WithParamInterface<BootCase> {};

// Being a symbolic link is what decides the tick, not whether its target exists: the dangling link
// ticks the box, while a regular file of the same name does not.
TEST_P(BootBoxTest, TickedExactlyWhenLinkExistsAndLinkUntouched) {
  const std::string startup = sandbox.home("Startup"), link = startup + "/brisvel";
  ASSERT_EQ(mkdir(startup.c_str(), 0755), 0);
  const std::string target = sandbox.home("marvot-somewhere");
  switch (GetParam().autostart) {
    case Autostart::kNone:
      break;
    case Autostart::kLink:
      writeFile(target, "");
      ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
      break;
    case Autostart::kDangling:
      ASSERT_EQ(symlink("/nowhere/marvot", link.c_str()), 0);
      break;
    case Autostart::kFile:
      writeFile(link, "not a link");
      break;
  }
  // With no entry both lstat calls fail, and the zeroed structures then compare equal as 0 and 0.
  // A link made by startUp() would bring in a real inode number and fail the comparison.
  struct stat before = {}, after = {};
  lstat(link.c_str(), &before);
  startUp();
  EXPECT_EQ(hug::GET(chk_), GetParam().ticked);
  EXPECT_EQ(chkFlg, 0);
  lstat(link.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (GetParam().autostart == Autostart::kDangling) {
    char buffer[64] = {};
    // readlink adds no terminating NUL; the zeroed buffer and the byte held back supply it for the
    // string comparison.
    ASSERT_GT(readlink(link.c_str(), buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "/nowhere/marvot");
  }
  if (GetParam().autostart == Autostart::kFile) {
    EXPECT_EQ(readFile(link), "not a link");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BootBoxTest,
                         ::testing::Values(BootCase{"Absent", Autostart::kNone, 0},
                                           BootCase{"Link", Autostart::kLink, 1},
                                           BootCase{"Dangling", Autostart::kDangling, 1},
                                           BootCase{"RegularFile", Autostart::kFile, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// EXPECT_EXIT runs startUp() in a child process, so its exit with status 21 does not end the test
// program. The pattern's closing $ requires the message to be the last thing printed.
TEST_F(StartupTest, SettingsFolderThatCannotBeMadeEndsWith21) {
  const std::string notAFolder = sandbox.home("file");
  writeFile(notAFolder, "");
  // HOME names a regular file, so making a folder beneath it fails with "Not a directory". This
  // overrides the sandbox's HOME until the test ends.
  testsupport::ScopedEnv home("HOME", notAFolder);
  EXPECT_EXIT(startUp(), ::testing::ExitedWithCode(21),
              "Runtime error: statement 'MAKEDIR' at line 28 in 'brisvel.gui': Unable to create "
              "directory: Not a directory\n$");
}

TEST_F(StartupTest, MissingParentFoldersAreMade) {
  // Neither a nor a/b exists, so start-up has to make both before the settings folder.
  const std::string deep = sandbox.home("a/b");
  testsupport::ScopedEnv home("HOME", deep);
  startUp();
  struct stat st;
  ASSERT_EQ(stat((deep + "/.brisvel").c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0755u & ~[] {
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022
        // the expected mode is 0755, with 077 it is 0700.
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
      }());
}

struct FontCase {
  const char* name;
  const char* font;
  // The expected window size in pixels; CheckBoxCaptionTest compares the width only.
  int width, height;
};

// Short test names in listings.
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class FontSizeTest : public StartupTest, public ::testing::WithParamInterface<FontCase> {};

// Sans 10 is the base at one pixel per layout unit, and other sizes scale in proportion: 12 points
// give 1.2, so 800 x 530 becomes 960 x 636, and 9 points give 720 x 477.
TEST_P(FontSizeTest, WindowScalesWithDesktopFont) {
  const std::string rc = sandbox.home("gtkrc");
  writeFile(rc, std::string("gtk-font-name = \"") + GetParam().font + "\"\n");
  // GTK reads the files named here when it initialises, so the variable has to be set before
  // startUp().
  testsupport::ScopedEnv rcFiles("GTK2_RC_FILES", rc);
  startUp();
  GtkWidget* window = hug::gtkWidgetOf(win_);
  // No main loop runs in the test, so the condition itself has to handle the events that get the
  // window mapped.
  ASSERT_TRUE(testsupport::waitUntil(5000, [&] {
    editortest::processEvents();
    return gtk_widget_get_mapped(window);
  }));
  editortest::processEvents();
  int width = 0, height = 0;
  gdk_drawable_get_size(gtk_widget_get_window(window), &width, &height);
  EXPECT_EQ(width, GetParam().width);
  EXPECT_EQ(height, GetParam().height);
  // Every widget's rectangle, in layout units, scaled by the same factor.
  struct Placed {
    hug::Handle widget;
    int x, y, width, height;
  };
  // Positions and sizes in layout units. The check box's width of 0 is a filler: only its position
  // is compared.
  const Placed layout[] = {
      {btnStStop_, 5, 495, 120, 30}, {chk_, 140, 495, 0, 30},       {img_, 300, 0, 495, 320},
      {lbl_, 385, 320, 405, 20},     {btnAdd_, 300, 320, 80, 25},   {btnRem_, 300, 350, 80, 25},
      {btnUp_, 300, 380, 80, 25},    {btnDn_, 300, 410, 80, 25},    {cboStyle_, 300, 440, 80, 25},
      {btnApply_, 300, 470, 80, 25}, {btnClose_, 300, 500, 80, 25}, {lst_, 385, 340, 410, 185},
  };
  const double factor = GetParam().width / 800.0;
  // Rounds to the nearest pixel instead of cutting off: at 9 points x = 385 becomes 346.5 and is
  // expected at 347.
  const auto px = [factor](int units) { return static_cast<int>(std::lround(units * factor)); };
  for (const Placed& placed : layout) {
    GtkAllocation box;
    gtk_widget_get_allocation(hug::outerWidgetOf(placed.widget), &box);
    EXPECT_EQ(box.x, px(placed.x)) << "widget at " << placed.x << "," << placed.y;
    EXPECT_EQ(box.y, px(placed.y)) << "widget at " << placed.x << "," << placed.y;
    // The check box alone is as wide as its caption needs (see CheckBoxCaptionTest).
    if (placed.widget == chk_) continue;
    EXPECT_EQ(box.width, px(placed.width)) << "widget at " << placed.x << "," << placed.y;
    EXPECT_EQ(box.height, px(placed.height)) << "widget at " << placed.x << "," << placed.y;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FontSizeTest,
                         ::testing::Values(FontCase{"Ten", "Sans 10", 800, 530},
                                           FontCase{"Twelve", "Sans 12", 960, 636},
                                           FontCase{"Nine", "Sans 9", 720, 477}),
                         [](const auto& param) { return std::string(param.param.name); });

// "Run at Boot" shows whole in any desktop font: the box is as wide as its caption and
// check mark need, measured in the real window, and still ends before the button column.
class CheckBoxCaptionTest : public StartupTest, public ::testing::WithParamInterface<FontCase> {};

// Compares what the label asks for with what it was given, so the test holds no pixel widths for
// the caption that would depend on the installed fonts.
TEST_P(CheckBoxCaptionTest, CaptionShowsWholeInTheDesktopFont) {
  const std::string rc = sandbox.home("gtkrc");
  writeFile(rc, std::string("gtk-font-name = \"") + GetParam().font + "\"\n");
  testsupport::ScopedEnv rcFiles("GTK2_RC_FILES", rc);
  startUp();
  GtkWidget* window = hug::gtkWidgetOf(win_);
  ASSERT_TRUE(testsupport::waitUntil(5000, [&] {
    editortest::processEvents();
    return gtk_widget_get_mapped(window);
  }));
  editortest::processEvents();
  GtkWidget* box = hug::outerWidgetOf(chk_);
  GtkWidget* caption = gtk_bin_get_child(GTK_BIN(box));
  ASSERT_TRUE(GTK_IS_LABEL(caption));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(caption)), "Run at Boot");
  GtkRequisition needs;
  // The size request is the room the caption needs to show whole; a smaller allocation would cut
  // it off.
  gtk_widget_size_request(caption, &needs);
  GtkAllocation boxArea, captionArea, column;
  gtk_widget_get_allocation(box, &boxArea);
  gtk_widget_get_allocation(caption, &captionArea);
  gtk_widget_get_allocation(hug::outerWidgetOf(btnClose_), &column);
  EXPECT_GE(captionArea.width, needs.width) << GetParam().font;
  EXPECT_GE(captionArea.x, boxArea.x);
  EXPECT_LE(captionArea.x + captionArea.width, boxArea.x + boxArea.width) << GetParam().font;
  // The Close button stands for the whole button column, since every button in it starts at 300
  // layout units.
  EXPECT_LE(boxArea.x + boxArea.width, column.x) << GetParam().font;
  // The window keeps its size: 800 layout units wide.
  int width = 0, height = 0;
  gdk_drawable_get_size(gtk_widget_get_window(window), &width, &height);
  EXPECT_EQ(width, GetParam().width);
}

// Fonts of three widths and sizes, whichever faces the machine gives them.
INSTANTIATE_TEST_SUITE_P(Fonts, CheckBoxCaptionTest,
                         ::testing::Values(FontCase{"SansTen", "Sans 10", 800, 530},
                                           FontCase{"MonospaceTwelve", "Monospace 12", 960, 636},
                                           FontCase{"SerifNine", "Serif 9", 720, 477}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace editor
