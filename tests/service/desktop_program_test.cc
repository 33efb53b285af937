// The desktop programs that cover the root: finding their window, their fitting modes, and
// the backup of the user's own settings that comes back when the service ends.
#include <gio/gio.h>
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/file_replace.h"
#include "common/trim.h"
#include "service/core/desktop_backup.h"
#include "service/core/desktop_keys.h"
#include "service/core/mode_words.h"
#include "service/x11/desktop_follower.h"
#include "service/x11/desktop_programs.h"
#include "service/x11/desktop_window.h"
#include "service/x11/x_errors.h"
#include "tests/service/service_support.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using marvot::DesktopProgram;
using marvot::Mode;
using marvot::SavedSetting;

// Makes each folder above file and leaves the last name alone: "/h/a/b" makes "/h" and then
// "/h/a". The search starts at 1 to pass over the leading slash, so the path has to be absolute.
// The result of mkdir is ignored, as most of these folders may be there already.
void makeParents(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1))
    mkdir(file.substr(0, slash).c_str(), 0755);
}

// The backup file itself: the service's own, or refused with one message and left whole.
class BackupFile : public ::testing::Test {
 protected:
  // The tests put links, a FIFO and plain files at path_ with calls that fail when its folder is
  // missing, so the folder is made first.
  void SetUp() override {
    makeParents(path_);
    testsupport::writeFile(notes_, "the user's notes\n");
  }

  // A backup of the service's own, to be given back.
  const std::vector<SavedSetting> settings_ = {{"caja", "picture-options", true, "'zoom'"}};
  // Declared before path_ and notes_, since members are built in this order: notes_ is made from
  // it, and backupPath() takes no argument, so the test's home has to be in force when it is
  // called.
  const servicetest::Home home_;
  const std::string path_ = marvot::backupPath();
  const std::string notes_ = home_ / "notes.txt";
};

TEST_F(BackupFile, OneOfItsOwnIsWrittenPrivatelyReadAndRemoved) {
  std::string error;
  ASSERT_TRUE(marvot::writeBackup(settings_, error)) << error;
  struct stat st;
  // lstat rather than stat, so that a link at this name would show as a link and not as the file
  // it leads to.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask takes in the set-user, set-group and sticky bits too: read and write for the owner
  // must be all there is.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::vector<SavedSetting> read;
  EXPECT_TRUE(marvot::readBackup(read, error)) << error;
  EXPECT_EQ(read, settings_);
  marvot::removeBackup();
  EXPECT_FALSE(testsupport::exists(path_));
  // None at all is no backup, and no message.
  EXPECT_TRUE(marvot::readBackup(read, error));
  // The list still held the setting read above, so this also shows that readBackup empties its
  // output when there is no file.
  EXPECT_TRUE(read.empty());
}

// Something that is not the service's own file is never read, written through or removed.
TEST_F(BackupFile, ALinkOrAnotherNameIsLeftAloneWithTheFileItNames) {
  // symlink and link share one signature, target first and new name second, so the table can hold
  // the call itself along with the words its refusal must contain.
  struct Case {
    const char* what;
    int (*make)(const char* target, const char* path);
    const char* said;
  };
  const Case cases[] = {{"symbolic link", symlink, "is a symbolic link"},
                        {"hard link", link, "has other names"}};
  for (const Case& c : cases) {
    // The backup's name now leads to the user's notes: anything written through it would change
    // them.
    ASSERT_EQ(c.make(notes_.c_str(), path_.c_str()), 0) << c.what;
    std::vector<SavedSetting> read;
    std::string error;
    EXPECT_FALSE(marvot::readBackup(read, error)) << c.what;
    EXPECT_NE(error.find(path_ + " " + c.said), std::string::npos) << error;
    EXPECT_TRUE(read.empty());
    std::string written;
    EXPECT_FALSE(marvot::writeBackup(settings_, written)) << c.what;
    // Writing refuses with the very message that reading gave, so both must judge the file in the
    // same way.
    EXPECT_EQ(written, error);
    marvot::removeBackup();
    EXPECT_TRUE(testsupport::exists(path_)) << c.what;
    EXPECT_EQ(testsupport::readFile(notes_), "the user's notes\n") << c.what;
    // The folder holds the link and nothing else, so the refused write left no temporary file
    // beside it.
    EXPECT_EQ(testsupport::folderEntries(common::folderOf(path_)),
              std::vector<std::string>{"desktop-settings"})
        << c.what;
    // The test takes its own link away, since the next case's call fails when the name is taken.
    unlink(path_.c_str());
  }
}

// Opening a FIFO in the ordinary way waits for someone at the other end, and here nobody comes:
// code that opened it before looking at its type would hang this test instead of failing it.
TEST_F(BackupFile, AFifoIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  std::vector<SavedSetting> read;
  std::string error;
  EXPECT_FALSE(marvot::readBackup(read, error));
  EXPECT_NE(error.find(path_ + " is not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(marvot::writeBackup(settings_, error));
  marvot::removeBackup();
  // The FIFO is still there and still a FIFO, after a read, a write and a removal.
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file of the user's own that the service would not have written is set aside whole,
// under a name of its own each time, and nothing comes back from it.
TEST_F(BackupFile, ContentTheServiceNeverWritesIsSetAsideWhole) {
  // Three ways to be foreign: a well-formed line whose key is not one of the service's files, text
  // with no fields at all, and a line made too long by a value that alone fills kMaxBackupBytes.
  const std::string texts[] = {
      "pcmanfm\t" + notes_ + "\tabsent\t\n",  // would delete the notes
      "not a backup at all",
      "caja\tpicture-options\tset\t" + std::string(marvot::kMaxBackupBytes, 'x') + "\n",
  };
  // The names expected in turn. The files set aside earlier stay in the folder, so the second and
  // third must take a number rather than replace them.
  std::vector<std::string> aside = {"desktop-settings.refused", "desktop-settings.refused-2",
                                    "desktop-settings.refused-3"};
  for (size_t i = 0; i < 3; ++i) {
    testsupport::writeFile(path_, texts[i]);
    std::vector<SavedSetting> read;
    std::string error;
    EXPECT_FALSE(marvot::readBackup(read, error));
    EXPECT_TRUE(read.empty());
    // Position 0: the message begins with the path.
    EXPECT_EQ(error.find(path_ + " "), 0u) << error;
    // "desktop-settings" is 16 characters long, so substr(16) leaves the ending: ".refused" for
    // the first text, ".refused-2" for the second. Put after path_, it gives the full new name.
    EXPECT_NE(error.find("renamed to " + path_ + aside[i].substr(16)), std::string::npos) << error;
    EXPECT_EQ(testsupport::readFile(common::folderOf(path_) + "/" + aside[i]), texts[i]);
    // The backup's own name is free again, which lets the next round write its text there.
    EXPECT_FALSE(testsupport::exists(path_));
  }
  EXPECT_EQ(testsupport::readFile(notes_), "the user's notes\n");
}

TEST(DesktopBackup, EveryValueComesBackAsItWasWritten) {
  const servicetest::Home home;
  // Values that a format of lines and tabs could spoil: a tab, real line ends, doubled
  // backslashes, and in "/x\\n.png" a backslash followed by the letter n, which must not come back
  // as a line end. The last one is set but empty, which must stay distinct from the absent one
  // above it.
  const std::vector<SavedSetting> settings = {
      {"xfdesktop", "/backdrop/screen0/monitorscreen/workspace0/last-image", true,
       "/home/u/a picture\twith a tab.png"},
      {"xfdesktop", "/backdrop/single-workspace-mode", false, ""},
      {"caja", "picture-filename", true, "'C:\\\\odd\\\\name'"},
      {"pcmanfm", marvot::pcmanfmItemsPath("LXDE"), true,
       "[*]\nwallpaper_mode=crop\nwallpaper=/x\\n.png\n"},
      {"caja", "primary-color", true, ""},
  };
  std::vector<SavedSetting> read;
  ASSERT_TRUE(marvot::parseBackup(marvot::backupText(settings), read));
  EXPECT_EQ(read, settings);
  // One line per setting, whatever the values hold.
  const std::string text = marvot::backupText(settings);
  // Five settings give five line ends, although the pcmanfm value holds three of its own: those
  // have to be escaped. The cast matches the signed type that std::count returns.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(settings.size()));
}

TEST(DesktopBackup, AnythingElseIsRefused) {
  const servicetest::Home home;
  const std::string items = marvot::pcmanfmItemsPath("LXDE");
  // Each text is refused as a whole. The xfdesktop ones differ from an accepted key in one place:
  // color1 for last-image, a workspace that is no number, a monitor with no name.
  const std::string texts[] = {
      "caja\tpicture-filename\tset\n",                  // a field missing
      "caja\tpicture-filename\tmaybe\tvalue\n",         // neither set nor absent
      "caja\tpicture-filename\tset\tvalue\textra\n",    // a field too many
      "caja\tpicture-filename\tset\tbad \\q escape\n",  // no such escape
      "caja\tpicture-filename\tset\tcut\\",             // no line end
      "\tpicture-filename\tset\tvalue\n",               // no program
      // Only the settings the service changes, of the programs it drives.
      "caja\tshow-desktop-icons\tset\tfalse\n",
      "nautilus\tpicture-filename\tset\t'x'\n",
      "xfdesktop\t/backdrop/screen0/monitorA/workspace0/color1\tset\tx\n",
      "xfdesktop\t/backdrop/screen0/monitorA/workspaceX/last-image\tset\tx\n",
      "xfdesktop\t/backdrop/screen0/monitor/workspace0/last-image\tset\tx\n",
      "xfdesktop\t/panels\tabsent\t\n",
      // pcmanfm's keys are files that giving back rewrites or deletes: its own alone.
      "pcmanfm\t" + home / "notes.txt" + "\tabsent\t\n",
      "pcmanfm\t" + home / ".config/pcmanfm/../../notes/desktop-items-0.conf" + "\tabsent\t\n",
      "pcmanfm\t" + home / ".config/pcmanfm/desktop-items-0.conf" + "\tabsent\t\n",
      "pcmanfm\t/etc/pcmanfm/LXDE/desktop-items-0.conf\tset\tx\n",
      // A setting is kept once.
      "pcmanfm\t" + items + "\tabsent\t\npcmanfm\t" + items + "\tset\tx\n",
  };
  for (const std::string& text : texts) {
    std::vector<SavedSetting> read;
    EXPECT_FALSE(marvot::parseBackup(text, read)) << text;
  }
  std::vector<SavedSetting> read;
  // The counterpart to the refusals: this line alone is accepted. It is also the first line of the
  // last text above, so what is refused there is the second mention of the same key.
  EXPECT_TRUE(marvot::parseBackup("pcmanfm\t" + items + "\tabsent\t\n", read));
}

TEST(DesktopPrograms, EachFittingModeMapsOntoTheProgramsOwn) {
  struct Case {
    Mode mode;
    const char *pcmanfm, *xfdesktop, *caja;
  };
  // The xfdesktop column holds numbers as text; kCenter's "1" turns up again as an integer when
  // the entry is applied to xfconf below.
  const Case cases[] = {{Mode::kScale, "fit", "4", "scaled"},
                        {Mode::kStretch, "stretch", "3", "stretched"},
                        {Mode::kCenter, "center", "1", "centered"},
                        {Mode::kTile, "tile", "2", "wallpaper"}};
  for (const Case& c : cases) {
    EXPECT_EQ(marvot::pcmanfmMode(c.mode), c.pcmanfm);
    EXPECT_EQ(marvot::xfdesktopStyle(c.mode), c.xfdesktop);
    EXPECT_EQ(marvot::pictureOption(c.mode), c.caja);
  }
}

TEST(DesktopPrograms, WindowClassesNameThePrograms) {
  struct Case {
    const char *instance, *windowClass;
    DesktopProgram program;
  };
  // The caja row's instance does not name the program, so its class has to be enough. A program
  // not driven here, or a window with no class at all, gives kOther; kNone is what
  // findDesktopWindow gives when it finds no window.
  const Case cases[] = {{"pcmanfm", "Pcmanfm", DesktopProgram::kPcmanfm},
                        {"xfdesktop", "Xfdesktop", DesktopProgram::kXfdesktop},
                        {"desktop_window", "Caja", DesktopProgram::kCaja},
                        {"nemo-desktop", "Nemo-desktop", DesktopProgram::kOther},
                        {"", "", DesktopProgram::kOther}};
  for (const Case& c : cases)
    EXPECT_EQ(marvot::desktopProgramOf(c.instance, c.windowClass), c.program) << c.windowClass;
}

TEST(DesktopPrograms, TheHidingMessageNamesTheProgramAndTheFix) {
  struct Case {
    DesktopProgram program;
    const char *name, *fix;
  };
  const Case cases[] = {{DesktopProgram::kPcmanfm, "pcmanfm", "pcmanfm --desktop-off"},
                        {DesktopProgram::kXfdesktop, "xfdesktop", "xfdesktop --quit"},
                        {DesktopProgram::kCaja, "caja", "show-desktop-icons false"},
                        {DesktopProgram::kOther, "Nemo-desktop", "switch off"}};
  for (const Case& c : cases) {
    // Just the program and the name are filled in, so the message can depend on nothing else about
    // the window.
    marvot::DesktopWindow window;
    window.program = c.program;
    window.name = c.name;
    const std::string message = marvot::hidingMessage(window, "why");
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_NE(message.find(c.fix), std::string::npos) << message;
    EXPECT_NE(message.find("hides the wallpaper"), std::string::npos) << message;
  }
}

// Windows of a desktop program's kind, on a display of the test's own.
class DesktopWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before windows are destroyed and asked about: Xlib's default handler ends the process
    // on an error such as BadWindow.
    marvot::installErrorHandlers();
    // A null name means the one in DISPLAY, so display_ has to be up by now; as a member it is
    // built before SetUp runs.
    x_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(x_);
  }

  // Makes a mapped window at the parent's top-left corner. With desktop set it also gets the two
  // properties a desktop program's window carries here, its type and a process id; without it,
  // just the class.
  Window make(Window parent, int width, int height, const char* windowClass, bool desktop) {
    Display* d = x_.get();
    const Window window = XCreateSimpleWindow(d, parent, 0, 0, width, height, 0, 0, 0);
    XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(windowClass)};
    XSetClassHint(d, window, &hint);
    if (desktop) {
      const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
      XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
      // Xlib takes format 32 data as an array of long, whatever the size of long, so the id is an
      // unsigned long and not a 32-bit integer.
      const unsigned long pid = 4242;
      XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapWindow(d, window);
    // Requests are buffered: this waits until the server has handled them, so that the search that
    // follows sees the window mapped and its properties set.
    XSync(d, False);
    return window;
  }

  Window root() { return DefaultRootWindow(x_.get()); }

  testsupport::VirtualDisplay display_{640, 480};
  // Declared after display_ so that it is destroyed first and the connection closes while the
  // server is still there.
  marvot::DisplayPtr x_;
};

TEST_F(DesktopWindows, OnlyAMappedDesktopWindowOverTheWholeScreenCounts) {
  make(root(), 320, 240, "Xfdesktop", true);  // too small to hide the root
  make(root(), 640, 480, "Xterm", false);     // covers, but is no desktop window
  XCreateSimpleWindow(x_.get(), root(), 0, 0, 640, 480, 0, 0, 0);  // never mapped
  // The window above did not go through make(), so its request is sent and handled here.
  XSync(x_.get(), False);
  EXPECT_EQ(marvot::findDesktopWindow(x_.get()).program, DesktopProgram::kNone);

  const Window desktop = make(root(), 640, 480, "Xfdesktop", true);
  const marvot::DesktopWindow found = marvot::findDesktopWindow(x_.get());
  EXPECT_EQ(found.window, desktop);
  EXPECT_EQ(found.program, DesktopProgram::kXfdesktop);
  EXPECT_EQ(found.name, "Xfdesktop");
  EXPECT_EQ(found.pid, 4242);
  EXPECT_TRUE(marvot::stillCovers(x_.get(), found));

  XDestroyWindow(x_.get(), desktop);
  XSync(x_.get(), False);
  // The window id is stale now. The answer must be a plain false, with the X error it may raise
  // caught by the handlers from SetUp.
  EXPECT_FALSE(marvot::stillCovers(x_.get(), found));
}

TEST_F(DesktopWindows, OneInAWindowManagersFrameIsFound) {
  // The frame covers the screen but has no desktop type, and the desktop window is its child. The
  // search must therefore look below the root's direct children, and return the inner window
  // rather than the frame.
  const Window frame = make(root(), 640, 480, "", false);
  const Window desktop = make(frame, 640, 480, "Caja", true);
  const marvot::DesktopWindow found = marvot::findDesktopWindow(x_.get());
  EXPECT_EQ(found.window, desktop);
  EXPECT_EQ(found.program, DesktopProgram::kCaja);
}

// xfconf's store on a session bus of the test's own, its channels in XDG_CONFIG_HOME as the
// caller has it; every call into it has a deadline.
class XfconfStore {
 public:
  XfconfStore() {
    testsupport::Launch launch;
    // With --nofork the daemon stays the very process that bus_ holds, instead of leaving a
    // detached one behind.
    launch.argv = {"dbus-daemon", "--session", "--nofork", "--address=" + address_};
    launch.errPath = dir_ / "bus.log";
    bus_ = std::make_unique<testsupport::Child>(launch);
    // Asking the bus to start xfconf serves as the test of both: the call fails while the socket
    // is not there yet, and succeeds once the service is up. Repeating it is harmless, as a
    // running service is simply reported as such.
    const bool up = testsupport::waitUntilByClock(10000, [&] {
      return bounded({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                      "--object-path", "/", "--method", "org.freedesktop.DBus.StartServiceByName",
                      "org.xfce.Xfconf", "0"})
                 .status == 0;
    });
    // The log is read into the message before the exception leaves, since the folder that holds it
    // is a member and goes with the half-built object.
    if (!up)
      throw std::runtime_error("no xfconf store: " + testsupport::readFile(dir_ / "bus.log"));
  }

  // The real tool's answers, as a user would ask.
  std::string value(const std::string& property) const {
    // The line end the tool prints is kept, so a test compares with "/a b.png\n". "(none)" stands
    // for any failure of the tool, an unset property being the expected one.
    const common::Captured read = bounded({"xfconf-query", "-c", "xfce4-desktop", "-p", property});
    return read.status == 0 ? read.output : "(none)";
  }
  // The value as the store's bus gives it, GVariant text with its type showing.
  std::string typed(const std::string& property) const {
    const common::Captured read = bounded(
        {"gdbus", "call", "--session", "--dest", "org.xfce.Xfconf", "--object-path",
         "/org/xfce/Xfconf", "--method", "org.xfce.Xfconf.GetProperty", "xfce4-desktop", property});
    return read.status == 0 ? common::trim(read.output) : "(none)";
  }
  // The -n flag creates the property if it is missing, which needs the type given too. ASSERT_EQ
  // leaves this method alone on failure: the calling test goes on.
  void set(const std::string& property, const std::string& type, const std::string& value) const {
    ASSERT_EQ(bounded({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-n", "-t", type,
                       "-s", value})
                  .status,
              0);
  }

 private:
  static common::Captured bounded(std::vector<std::string> argv) {
    // For example, "xfconf-query -c ..." becomes "timeout -s KILL 10 xfconf-query -c ...": after
    // ten seconds it is killed by a signal it cannot ignore, and the status is then not 0. argv is
    // a copy, so the caller's list stays as it was.
    argv.insert(argv.begin(), {"timeout", "-s", "KILL", "10"});
    return common::captureProgram(argv);
  }

  testsupport::TempDir dir_;
  // The slash binds tighter than the plus, so this is "unix:path=" followed by the path of "bus"
  // in the folder. The order of these members matters: the address needs the folder, and the
  // daemon, last here, goes before the folder with its socket does.
  const std::string address_ = "unix:path=" + dir_ / "bus";
  testsupport::ScopedEnv busAddress_{"DBUS_SESSION_BUS_ADDRESS", address_};
  std::unique_ptr<testsupport::Child> bus_;
};

// Stand-ins for the programs' tools that write down how they were called.
class ProgramTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((bin_ / "bin").c_str(), 0755), 0);
    for (const char* tool : {"gsettings", "pcmanfm"}) {
      const std::string path = bin_ / "bin/" + tool;
      // Each run appends one line, the tool's name and then its arguments joined by single spaces,
      // so several calls are kept in order but the bounds between arguments are not.
      testsupport::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") $*\" >> \"" +
                                       bin_ / "calls" + "\"\n");
      chmod(path.c_str(), 0755);
    }
  }

  // When no tool has run there is no file, and the tests count on that reading as an empty string.
  std::string calls() { return testsupport::readFile(bin_ / "calls"); }

  // caja's key as GSettings holds it now, as GVariant text.
  static std::string caja(const char* key) {
    // GLib ends the process if this schema is not installed, so the tests that use this need it on
    // the machine.
    GSettings* settings = g_settings_new("org.mate.background");
    GVariant* value = g_settings_get_value(settings, key);
    // FALSE leaves out type prefixes. Strings keep their quotes, as in 'zoom', and one that
    // contains an apostrophe is printed in double quotes.
    gchar* text = g_variant_print(value, FALSE);
    // Copied before g_free releases the text.
    const std::string printed = text;
    g_free(text);
    g_variant_unref(value);
    g_object_unref(settings);
    return printed;
  }

  servicetest::Home home_;
  testsupport::TempDir bin_;
  testsupport::ScopedEnv path_{"PATH", bin_ / "bin:/usr/bin:/bin"};
  // caja's settings go through GSettings and xfdesktop's through xfconf, here into stores
  // of the test's own.
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
  testsupport::ScopedEnv backend_{"GSETTINGS_BACKEND", "keyfile"};
  // Last, because the bus and the xfconf service it starts inherit the environment of that moment:
  // built before config_, the store would use the caller's own configuration folder.
  XfconfStore xfconf_;
};

TEST_F(ProgramTools, EachSettingGoesBackThroughItsProgramAndTheBackupGoes) {
  const std::string items = marvot::pcmanfmItemsPath("LXDE");
  makeParents(items);
  const std::string userItems =
      "[*]\nwallpaper_mode=crop\nwallpaper=" + home_ / "mine.png" + "\ndesktop_bg=#123456\n";
  testsupport::writeFile(home_ / "mine.png", "");
  // The file and the store begin with the service's values, so each check below can pass only if
  // the user's value has really replaced them.
  testsupport::writeFile(items, "[*]\nwallpaper_mode=fit\nwallpaper=/ours.png\n");
  const std::string lastImage = "/backdrop/screen0/monitorscreen/workspace1/last-image";
  xfconf_.set(lastImage, "string", "/ours.png");
  xfconf_.set("/backdrop/single-workspace-mode", "bool", "false");
  std::string error;
  ASSERT_TRUE(marvot::writeBackup({{"xfdesktop", lastImage, true, "/a b.png"},
                                   {"xfdesktop", "/backdrop/single-workspace-mode", false, ""},
                                   {"caja", "picture-options", true, "'zoom'"},
                                   {"pcmanfm", items, true, userItems}},
                                  error))
      << error;
  marvot::giveBackDesktopSettings();
  // The picture and mode come from the saved file's text, mine.png and crop. This is also the only
  // line, so no gsettings tool was run for caja.
  EXPECT_EQ(calls(), "pcmanfm --set-wallpaper=" + home_ / "mine.png" + " --wallpaper-mode=crop\n");
  EXPECT_EQ(xfconf_.value(lastImage), "/a b.png\n");
  // Saved as absent, the property is removed altogether rather than set to false or to an empty
  // text.
  EXPECT_EQ(xfconf_.value("/backdrop/single-workspace-mode"), "(none)");
  EXPECT_EQ(caja("picture-options"), "'zoom'");
  // The file comes back byte for byte, with desktop_bg, which the command line does not carry.
  EXPECT_EQ(testsupport::readFile(items), userItems);
  EXPECT_FALSE(testsupport::exists(marvot::backupPath()));
}

TEST_F(ProgramTools, EachProgramIsGivenTheEntryThroughItsOwnTool) {
  marvot::Choice choice;
  choice.mode = Mode::kCenter;
  // A space, an apostrophe and a single backslash: each would be altered or split if the path went
  // through a shell or were quoted twice.
  choice.image = "/p/it's a \\ picture.png";
  struct Case {
    DesktopProgram program;
    long desktop;
    const char* calls;
  };
  const Case cases[] = {
      {DesktopProgram::kPcmanfm, 2,
       "pcmanfm --set-wallpaper=/p/it's a \\ picture.png --wallpaper-mode=center\n"},
      // caja's through GSettings, no program run (its values are read below).
      {DesktopProgram::kCaja, 2, ""},
      // xfdesktop's through xfconf's bus, no program run (its values are read below).
      {DesktopProgram::kXfdesktop, 2, ""}};
  // A monitor xfdesktop knew before, not connected now, gets the entry too.
  xfconf_.set("/backdrop/screen0/monitorVGA-1/workspace0/last-image", "string", "/old.png");
  for (const Case& c : cases) {
    // Each case is compared with its own calls alone. In the first round there is no file yet,
    // which does no harm.
    unlink((bin_ / "calls").c_str());
    marvot::ProgramContext context;
    context.window.program = c.program;
    context.desktops = 4;
    context.outputs = {"HDMI-1"};
    std::string error;
    EXPECT_TRUE(marvot::applyChoice(context, c.desktop, choice, error)) << error;
    EXPECT_EQ(calls(), c.calls);
  }
  EXPECT_EQ(caja("background-fade"), "false");
  EXPECT_EQ(caja("color-shading-type"), "'solid'");
  EXPECT_EQ(caja("primary-color"), "'#000000'");
  EXPECT_EQ(caja("picture-options"), "'centered'");
  // The file name whole, its quote and backslash as they are.
  EXPECT_EQ(caja("picture-filename"), "\"/p/it's a \\\\ picture.png\"");
  // Each in the type xfdesktop reads it as.
  EXPECT_EQ(xfconf_.typed("/backdrop/single-workspace-mode"), "(<false>,)");
  for (const std::string monitor : {"HDMI-1", "VGA-1"}) {
    const std::string workspace = "/backdrop/screen0/monitor" + monitor + "/workspace2";
    // Desktop 2 is workspace2, and kCenter is style 1. A bare 1 is a signed 32-bit integer; an
    // unsigned one would read <uint32 1>.
    EXPECT_EQ(xfconf_.typed(workspace + "/image-style"), "(<1>,)");
    EXPECT_EQ(xfconf_.value(workspace + "/last-image"), "/p/it's a \\ picture.png\n");
  }
}

TEST_F(ProgramTools, CajasValuesThatNoStoreKeepsAreAFailureNotASuccess) {
  // Takes the place of the fixture's keyfile backend until the test ends. The memory backend keeps
  // values inside this process, where caja could never see them, so the choice must be reported as
  // not applied.
  const testsupport::ScopedEnv memory("GSETTINGS_BACKEND", "memory");
  marvot::ProgramContext context;
  context.window.program = DesktopProgram::kCaja;
  marvot::Choice choice;
  choice.image = "/p/a.png";
  std::string error;
  EXPECT_FALSE(marvot::applyChoice(context, 1, choice, error));
  EXPECT_NE(error.find("dconf"), std::string::npos) << error;
}

TEST_F(ProgramTools, APcmanfmWithoutItsFileYetGetsItsProfilesDefaultsBack) {
  testsupport::TempDir system;
  ASSERT_EQ(mkdir((system / "pcmanfm").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((system / "pcmanfm/LXDE").c_str(), 0755), 0);
  testsupport::writeFile(home_ / "theirs.jpg", "");
  // The profile's defaults, in a system folder that XDG_CONFIG_DIRS names below. Its LXDE folder
  // matches the one in the path of the missing file.
  testsupport::writeFile(
      system / "pcmanfm/LXDE/pcmanfm.conf",
      "[desktop]\nwallpaper_mode=crop\nwallpaper=" + home_ / "theirs.jpg" + "\n");
  const testsupport::ScopedEnv dirs("XDG_CONFIG_DIRS", system.path());
  marvot::ProgramContext context;
  context.window.program = DesktopProgram::kPcmanfm;
  const std::string missing = home_ / "LXDE/desktop-items-0.conf";
  const SavedSetting saved = marvot::readSetting(context, missing);
  // The absence itself is what gets saved; restoring it must then find the picture and mode
  // elsewhere, here theirs.jpg and crop from pcmanfm.conf.
  EXPECT_FALSE(saved.present);
  marvot::restoreSettings({saved});
  EXPECT_EQ(calls(),
            "pcmanfm --set-wallpaper=" + home_ / "theirs.jpg" + " --wallpaper-mode=crop\n");
  EXPECT_FALSE(testsupport::exists(missing));
}

TEST_F(ProgramTools, NothingHappensWithoutABackup) {
  // The home is new and no backup was written, which reads as an empty list and not as an error,
  // so there is nothing to hand to a tool.
  marvot::giveBackDesktopSettings();
  EXPECT_EQ(calls(), "");
}

}  // namespace
