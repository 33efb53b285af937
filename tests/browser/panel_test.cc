/*
 * Builds the browser panel in a host window on a virtual X display, drives it with real clicks and
 * keys, and compares the rows, the entry, the global browser state and the file DirFileList.path
 * with what is expected. startPanel() resets the state and builds the widgets; a click on a folder
 * row ends in a new dflPath, a click on a file row in a call of recordPick(). The toolkit handles
 * events only while a test pumps them, so the waiting helpers pump before they look.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "browser/DirFileList.h"
#include "browser/state.h"
#include "common/command.h"
#include "hug/hug.h"
#include "tests/hug/hug_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::ScopedCwd;

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Picks pile up here through a test, even over several startPanel() calls; only SetUp() empties
// the list.
std::vector<std::string> gPicks;
void recordPick(const std::string& path) { gPicks.push_back(path); }

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// Root writes anywhere; without this capability folder modes hold for it too.
class ScopedNoDacOverride {
 public:
  ScopedNoDacOverride() {
    // For any other user the folder modes hold already, so there is nothing to drop or to restore.
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget");
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // Only the effective bit is cleared. The capability stays in the permitted set, which is what
    // lets the destructor raise it again.
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    if (syscall(SYS_capset, &header_, reduced) != 0) throw std::runtime_error("capset");
    // Set last, so that the destructor never writes back a saved_ that was not read or not
    // replaced.
    active_ = true;
  }
  ~ScopedNoDacOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedNoDacOverride(const ScopedNoDacOverride&) = delete;
  ScopedNoDacOverride& operator=(const ScopedNoDacOverride&) = delete;

 private:
  // Version 3 splits the capability sets over two structs, hence the arrays of two; pid 0 means
  // the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

// Whether path can be opened for writing (access() would ask about the real user).
bool writable(const std::string& path) {
  // A missing file is created and left behind when this succeeds, which is how a folder is probed;
  // an existing one keeps its content, as nothing truncates it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Pumps first so that pending changes reach the model, then copies column 0 of each top-level row.
// A view without a model gives an empty list. The model hands out a fresh string for each row,
// which must be freed here.
std::vector<std::string> rowsOf(hug::Handle list) {
  hugtest::pumpEvents();
  std::vector<std::string> rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(hug::gtkWidgetOf(list)));
  GtkTreeIter iter;
  for (bool more = model && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    rows.push_back(text ? text : "");
    g_free(text);
  }
  return rows;
}

// Gives the first row whose shown text matches exactly, the parent row included in the count: "b"
// in " * *", "b", "my pics" is 1. Throws when there is none, so no click goes to a wrong row.
int rowIndex(hug::Handle list, const std::string& text) {
  const auto rows = rowsOf(list);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == text) return static_cast<int>(i);
  }
  throw std::runtime_error("no row " + text);
}

// Clicks button 1 at the centre of widget, through X.
void clickWidget(GtkWidget* widget) {
  // A widget has no place on the screen before it is mapped. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  ASSERT_TRUE(hugtest::waitMapped(widget));
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // A widget without a window of its own gets its parent's origin, so its offset there must be
  // added. At (265, 5) with 30 x 30 pixels it is clicked at (280, 20) from that origin.
  if (!gtk_widget_get_has_window(widget)) {
    x += allocation.x;
    y += allocation.y;
  }
  x += allocation.width / 2;
  y += allocation.height / 2;
  ASSERT_EQ(common::runProgram(
                {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}),
            0);
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_EQ(common::runProgram(argv), 0);
}

// Lets the toolkit handle what X has queued for us, for about ms milliseconds.
void settle(int ms = 300) {
  // The condition is never true, so the whole time passes. This gives unwanted events, such as a
  // second pick or navigation, the chance to happen before a test checks that they did not.
  testsupport::waitUntil(ms, [] {
    hugtest::pumpEvents();
    return false;
  });
}

// Pumps before each look, because the handlers that make the condition true run only then; gives
// false after five seconds.
bool pumpUntil(const std::function<bool()>& condition) {
  return testsupport::waitUntil(5000, [&] {
    hugtest::pumpEvents();
    return condition();
  });
}

// A display with a window manager (so that keys reach the focused entry), a
// fresh HOME, a working directory of the test's own and a stand-in host window.
class PanelTest : public ::testing::Test {
 protected:
  // Members are set up in the order of their declaration: the display first, then the folders,
  // then HOME and the working directory that use them. HOME therefore names a folder that exists
  // only once the body has made it.
  PanelTest() : home_(tree_ / "home"), cwd_(work_.path()) {
    makeDir(home_);  // before openbox, which keeps its own files under HOME
    display_.startWindowManager();
    hug::INIT();
  }

  // A small tree: "a/b/c" is empty, "a/my pics" holds one picture, "notes.txt" must be filtered
  // out, and "alink" is a link to a folder.
  void SetUp() override {
    browser::resetState();
    gPicks.clear();
    writeFile(home_ + "/h.png", "x");
    makeDir(tree_ / "a");
    makeDir(tree_ / "a/b");
    makeDir(tree_ / "a/b/c");
    makeDir(tree_ / "a/my pics");
    writeFile(tree_ / "a/my pics/p.png", "x");
    writeFile(tree_ / "a/x.png", "x");
    writeFile(tree_ / "a/y.jpg", "x");
    writeFile(tree_ / "a/notes.txt", "x");
    if (symlink((tree_ / "a").c_str(), (tree_ / "alink").c_str()) != 0)
      throw std::runtime_error("ln");
  }

  // A new host window with the panel built in it as the editor builds it.
  void startPanel(const std::string& path) {
    browser::resetState();
    browser::win_ = hug::WINDOW("host", 800, 530);
    browser::FileClk = recordPick;
    // Filter "i", 290 wide and 485 high at (5, 5), the frame that LayoutMatchesTheEditorsNumbers
    // checks.
    browser::DirFileLists(path, "i", 290, 485, 5, 5);
    ASSERT_TRUE(hugtest::waitMapped(hug::outerWidgetOf(browser::lstFile_)));
  }

  std::string entryText() { return hug::GRAB(browser::dflPath_); }
  std::string remembered() { return readFile(work_ / "DirFileList.path"); }

  // Clicks the row and waits until the directory shown is expected.
  void clickDirRow(const std::string& row, const std::string& expected) {
    hugtest::clickRow(browser::lstDir_, rowIndex(browser::lstDir_, row));
    EXPECT_TRUE(pumpUntil([&] { return browser::dflPath == expected; })) << browser::dflPath;
    // Refilling the lists could set off another navigation; the pause lets it show in the checks
    // that follow.
    settle();
  }

  testsupport::VirtualDisplay display_;
  TempDir tree_;
  TempDir work_;
  std::string home_;
  testsupport::ScopedEnv homeEnv_{"HOME", home_};
  testsupport::ScopedEnv locale_{"LC_ALL", "C"};
  // Declared last and so destroyed first, before the folder work_ that it points to.
  ScopedCwd cwd_;
};

TEST_F(PanelTest, LayoutMatchesTheEditorsNumbers) {
  startPanel(tree_ / "a");
  struct Case {
    hug::Handle widget;
    GdkRectangle expected;
  };
  // The parts fill the frame exactly. In height, 30 for the entry, 176 and 269 for the lists and
  // two gaps of 5 make 485; in width, the entry's 260 and the button's 30 make the lists' 290.
  const Case cases[] = {
      {browser::dflPath_, {5, 5, 260, 30}},
      {browser::dflSetPath_, {265, 5, 30, 30}},
      {browser::lstDir_, {5, 40, 290, 176}},
      {browser::lstFile_, {5, 221, 290, 269}},
  };
  for (const auto& c : cases) {
    const GtkAllocation got = hugtest::allocationOf(hug::outerWidgetOf(c.widget));
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
  EXPECT_EQ(browser::per, 44);
  EXPECT_EQ(browser::dirH, 176);
  EXPECT_EQ(hug::GRAB(browser::dflSetPath_), "@");
}

TEST_F(PanelTest, StartDirectoryRules) {
  struct Case {
    const char* what;
    std::string path;
    // Here the loop looks only at null or not null. It writes the padded path of "a" when the
    // entry should show "a", and otherwise the path of a folder that does not exist.
    const char* pathFile;  // content of DirFileList.path, nullptr for none
    bool unsetHome;
    std::string entry;    // what the entry shows
    std::string dflPath;  // after the first refill
  };
  const std::string a = tree_ / "a";
  const std::vector<Case> cases = {
      {"an image gives its folder", a + "/x.png", nullptr, false, a + "/", a + "/"},
      {"a directory stays as given", a, nullptr, false, a, a + "/"},
      {"a link to a directory gives the folder holding it", tree_ / "alink", nullptr, false,
       tree_.path() + "/", tree_.path() + "/"},
      {"an empty path and no remembered directory", "", nullptr, false, home_, home_ + "/"},
      {"a missing path takes the remembered one, trimmed", tree_ / "gone.png", "", false, a,
       a + "/"},
      {"a remembered folder that was deleted", "", "", false, home_, home_ + "/"},
      {"no HOME", "", nullptr, true, "", ""},
  };
  const std::string rememberedA = " \t" + a + " \r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case left; on the first pass there is no file and the failure does
    // not matter.
    unlink((work_ / "DirFileList.path").c_str());
    std::string content;
    if (c.pathFile) {
      content = c.entry == a ? rememberedA : tree_ / "deleted\n";
      writeFile(work_ / "DirFileList.path", content);
    }
    const std::string* home = c.unsetHome ? nullptr : &home_;
    testsupport::ScopedEnv homeEnv("HOME", home);
    startPanel(c.path);
    EXPECT_EQ(entryText(), c.entry);
    EXPECT_EQ(browser::dflPath, c.dflPath);
    EXPECT_EQ(remembered(), content);  // nothing is written at start
    // remembered() gives an empty text for a missing file as well as for an empty one, so
    // existence is checked separately.
    EXPECT_EQ(testsupport::exists(work_ / "DirFileList.path"), c.pathFile != nullptr);
  }
}

TEST_F(PanelTest, ParentRowEverywhereButTheRoot) {
  startPanel("/");
  auto rows = rowsOf(browser::lstDir_);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows.front(), " * *");
  EXPECT_EQ(browser::dflPath, "/");

  startPanel(tree_ / "a/b/c");  // an empty folder: the parent row alone
  EXPECT_EQ(rowsOf(browser::lstDir_), std::vector<std::string>{" * *"});
  EXPECT_TRUE(rowsOf(browser::lstFile_).empty());

  startPanel(tree_ / "a");
  EXPECT_EQ(rowsOf(browser::lstDir_), (std::vector<std::string>{" * *", "b", "my pics"}));
  EXPECT_EQ(rowsOf(browser::lstFile_), (std::vector<std::string>{"x.png", "y.jpg"}));
  // The parent row is not counted: three rows, but two folders.
  EXPECT_EQ(browser::dirSz, 2);
  EXPECT_EQ(browser::fileSz, 2);
}

TEST_F(PanelTest, EachClickNavigatesOnceAndIsRemembered) {
  const std::string a = tree_ / "a/";
  startPanel(a);
  struct Step {
    std::string row;
    std::string dflPath;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
  };
  // The steps build on each other, each starting in the folder where the one before ended. The
  // last climbs above "a", where the link to a folder is listed among the folders.
  const std::vector<Step> steps = {
      {"b", a + "b/", {" * *", "c"}, {}},
      {" * *", a, {" * *", "b", "my pics"}, {"x.png", "y.jpg"}},
      {"my pics", a + "my pics/", {" * *"}, {"p.png"}},
      {" * *", a, {" * *", "b", "my pics"}, {"x.png", "y.jpg"}},
      {" * *", tree_.path() + "/", {" * *", "a", "alink", "home"}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.row + " -> " + step.dflPath);
    clickDirRow(step.row, step.dflPath);
    EXPECT_EQ(browser::dflPath, step.dflPath);
    EXPECT_EQ(browser::lstFlg, 0);
    EXPECT_EQ(entryText(), step.dflPath);
    EXPECT_EQ(remembered(), step.dflPath + "\n");
    EXPECT_EQ(rowsOf(browser::lstDir_), step.dirs);
    EXPECT_EQ(rowsOf(browser::lstFile_), step.files);
  }
}

TEST_F(PanelTest, FilePickReachesTheHostWithTheFullPath) {
  const std::string a = tree_ / "a/";
  startPanel(a);
  hugtest::clickRow(browser::lstFile_, rowIndex(browser::lstFile_, "y.jpg"));
  EXPECT_TRUE(pumpUntil([] { return !gPicks.empty(); }));
  // One click must give exactly one pick; the pause lets a second one arrive before the
  // comparison.
  settle();
  EXPECT_EQ(gPicks, std::vector<std::string>{a + "y.jpg"});

  // Leaving the folder empties the file list under the selected row: no pick.
  clickDirRow("b", a + "b/");
  EXPECT_EQ(gPicks, std::vector<std::string>{a + "y.jpg"});
  EXPECT_TRUE(rowsOf(browser::lstFile_).empty());
}

// Names from old archives are Latin-1 bytes, not UTF-8: the lists show GLib's
// display form, without a toolkit warning, and a pick hands on the real bytes.
TEST_F(PanelTest, NamesThatAreNoUtf8AreShownReadablyAndPickedWhole) {
  const std::string folder = "\xe9t\xe9", name = "caf\xe9.png";
  makeDir(tree_ / folder);
  writeFile(tree_ / folder + "/" + name, "x");
  const auto displayed = [](const std::string& bytes) {
    gchar* text = g_filename_display_name(bytes.c_str());
    std::string result = text;
    g_free(text);
    return result;
  };
  // Starts before the panel is built, so that warnings from the first filling of the lists are
  // caught too.
  testing::internal::CaptureStderr();
  startPanel(tree_.path() + "/");
  clickDirRow(displayed(folder), tree_ / folder + "/");
  // The path is expected back from the entry in its real bytes, unlike the rows, which hold the
  // display form.
  EXPECT_EQ(hug::GRAB(browser::dflPath_), tree_ / folder + "/");
  const std::vector<std::string> files = rowsOf(browser::lstFile_);
  hugtest::clickRow(browser::lstFile_, rowIndex(browser::lstFile_, displayed(name)));
  EXPECT_TRUE(pumpUntil([] { return !gPicks.empty(); }));
  settle();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(files, std::vector<std::string>{displayed(name)});
  EXPECT_TRUE(g_utf8_validate(files[0].c_str(), -1, nullptr));
  EXPECT_EQ(gPicks, std::vector<std::string>{tree_ / folder + "/" + name});
  EXPECT_EQ(errors, "");
}

// A line feed is a byte like any other in a name: a folder and a file that hold one
// are listed, each as one row, and clicked through and picked whole.
TEST_F(PanelTest, NamesWithALineFeedAreListedAndPickedWhole) {
  const std::string folder = "two\nlines", name = "new\nline.png";
  makeDir(tree_ / folder);
  writeFile(tree_ / folder + "/" + name, "x");
  writeFile(tree_ / folder + "/plain.png", "x");
  startPanel(tree_.path() + "/");
  clickDirRow(folder, tree_ / folder + "/");
  EXPECT_EQ(rowsOf(browser::lstFile_), (std::vector<std::string>{name, "plain.png"}));
  // Splitting at line feeds would give three names here: "new", "line.png" and "plain.png".
  EXPECT_EQ(browser::fileSz, 2);
  hugtest::clickRow(browser::lstFile_, rowIndex(browser::lstFile_, name));
  EXPECT_TRUE(pumpUntil([] { return !gPicks.empty(); }));
  settle();
  EXPECT_EQ(gPicks, std::vector<std::string>{tree_ / folder + "/" + name});
}

TEST_F(PanelTest, AtButtonTakesTheTypedTextAsItIsAndEnterDoesNothing) {
  const std::string a = tree_ / "a/";
  startPanel(a);
  struct Case {
    std::string typed;
    std::string dflPath;  // after the click on "@"
    std::vector<std::string> dirs;
  };
  const std::vector<Case> cases = {
      {tree_ / "a/b", tree_ / "a/b/", {" * *", "c"}},
      {" " + tree_ / "a/b", " " + tree_ / "a/b", {" * *"}},  // not trimmed, so nothing to list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.typed + "]");
    // Taken anew in each pass, since the case before has already moved the panel and rewritten the
    // file.
    const std::string before = browser::dflPath;
    const std::string rememberedBefore = remembered();
    clickWidget(hug::gtkWidgetOf(browser::dflPath_));
    settle();
    // Empties the entry first, as typing would otherwise add to the path shown there.
    xdotool({"key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "5", c.typed});
    xdotool({"key", "Return"});
    EXPECT_TRUE(pumpUntil([&] { return entryText() == c.typed; })) << entryText();
    settle();
    EXPECT_EQ(browser::dflPath, before);
    EXPECT_EQ(remembered(), rememberedBefore);

    clickWidget(hug::gtkWidgetOf(browser::dflSetPath_));
    EXPECT_TRUE(pumpUntil([&] { return browser::dflPath == c.dflPath; })) << browser::dflPath;
    // The file and the entry keep the text exactly as typed. Only dflPath gains a slash, and only
    // when the folder had something to list: "a/b" becomes "a/b/", the path with the leading blank
    // stays as it is.
    EXPECT_EQ(remembered(), c.typed + "\n");
    EXPECT_EQ(entryText(), c.typed);
    EXPECT_EQ(rowsOf(browser::lstDir_), c.dirs);
  }
}

TEST_F(PanelTest, ReadOnlyWorkingDirectoryKeepsTheOldRememberedPath) {
  writeFile(work_ / "DirFileList.path", "old\n");
  // Both modes are needed: the file's stops it from being overwritten, the folder's stops a new
  // file from taking its place.
  chmod((work_ / "DirFileList.path").c_str(), 0444);
  chmod(work_.path().c_str(), 0555);
  ScopedNoDacOverride noOverride;
  // Confirms that writing really fails; otherwise the unchanged "old" below would say nothing
  // about how a failed write is handled.
  ASSERT_FALSE(writable(work_ / "probe"));
  ASSERT_FALSE(writable(work_ / "DirFileList.path"));

  const std::string a = tree_ / "a/";
  startPanel(a);
  clickDirRow("b", a + "b/");
  // Navigation goes on as usual although the path could not be remembered.
  EXPECT_EQ(rowsOf(browser::lstDir_), (std::vector<std::string>{" * *", "c"}));
  EXPECT_EQ(entryText(), a + "b/");
  EXPECT_EQ(remembered(), "old\n");
  EXPECT_EQ(browser::lstFlg, 0);
}

}  // namespace
