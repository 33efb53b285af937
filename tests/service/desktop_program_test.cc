// The desktop programs that cover the root: finding their window, their fitting modes, and
// the backup of the user's own settings that comes back when the service ends.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/x11/desktop_backup.h"
#include "service/x11/desktop_follower.h"
#include "service/x11/desktop_programs.h"
#include "service/x11/desktop_window.h"
#include "service/x11/x_errors.h"
#include "tests/service/service_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using marvot::DesktopProgram;
using marvot::Mode;
using marvot::SavedSetting;

// The values hold what a format of lines and tabs could trip over: tabs, quotes, line ends, and a
// backslash before an n that must not come back as a line end. Two settings have an empty value,
// one present and one absent, so only the flag tells them apart.
TEST(DesktopBackup, EveryValueComesBackAsItWasWritten) {
  const std::vector<SavedSetting> settings = {
      {"xfdesktop", "/backdrop/screen0/monitorscreen/workspace0/last-image", true,
       "/home/u/a picture\twith a tab.png"},
      {"xfdesktop", "/backdrop/single-workspace-mode", false, ""},
      {"caja", "picture-filename", true, "'C:\\\\odd\\\\name'"},
      {"pcmanfm", "/home/u/.config/pcmanfm/LXDE/desktop-items-0.conf", true,
       "[*]\nwallpaper_mode=crop\nwallpaper=/x\\n.png\n"},
      {"caja", "primary-color", true, ""},
  };
  std::vector<SavedSetting> read;
  ASSERT_TRUE(marvot::parseBackup(marvot::backupText(settings), read));
  EXPECT_EQ(read, settings);
  // One line per setting, whatever the values hold.
  const std::string text = marvot::backupText(settings);
  // The pcmanfm value alone holds three line ends, yet the whole text may have only five, one for
  // each setting.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(settings.size()));
}

TEST(DesktopBackup, AnythingElseIsRefused) {
  for (const char* text : {"caja\tkey\tset\n",                  // a field missing
                           "caja\tkey\tmaybe\tvalue\n",         // neither set nor absent
                           "caja\tkey\tset\tvalue\textra\n",    // a field too many
                           "caja\tkey\tset\tbad \\q escape\n",  // no such escape
                           "caja\tkey\tset\tcut\\",             // no line end
                           "\tkey\tset\tvalue\n"}) {            // no program
    std::vector<SavedSetting> read;
    EXPECT_FALSE(marvot::parseBackup(text, read)) << text;
  }
}

// The programs' tools receive these same spellings: kCenter turns up again as center, 1 and
// 'centered' in the calls that EachProgramIsGivenTheEntryThroughItsOwnTool expects. The xfdesktop
// styles are numbers, kept as text.
TEST(DesktopPrograms, EachFittingModeMapsOntoTheProgramsOwn) {
  struct Case {
    Mode mode;
    const char *pcmanfm, *xfdesktop, *caja;
  };
  const Case cases[] = {{Mode::kScale, "fit", "4", "scaled"},
                        {Mode::kStretch, "stretch", "3", "stretched"},
                        {Mode::kCenter, "center", "1", "centered"},
                        {Mode::kTile, "tile", "2", "wallpaper"}};
  for (const Case& c : cases) {
    EXPECT_EQ(marvot::pcmanfmMode(c.mode), c.pcmanfm);
    EXPECT_EQ(marvot::xfdesktopStyle(c.mode), c.xfdesktop);
    EXPECT_EQ(marvot::cajaOption(c.mode), c.caja);
  }
}

// Caja's instance name does not mention the program, so the class has to decide. An unknown or
// empty class gives kOther and not kNone, which findDesktopWindow returns when no window covers
// the root.
TEST(DesktopPrograms, WindowClassesNameThePrograms) {
  struct Case {
    const char *instance, *windowClass;
    DesktopProgram program;
  };
  const Case cases[] = {{"pcmanfm", "Pcmanfm", DesktopProgram::kPcmanfm},
                        {"xfdesktop", "Xfdesktop", DesktopProgram::kXfdesktop},
                        {"desktop_window", "Caja", DesktopProgram::kCaja},
                        {"nemo-desktop", "Nemo-desktop", DesktopProgram::kOther},
                        {"", "", DesktopProgram::kOther}};
  for (const Case& c : cases)
    EXPECT_EQ(marvot::desktopProgramOf(c.instance, c.windowClass), c.program) << c.windowClass;
}

// Only fragments are looked for, so the rest of the wording may change freely. For kOther the name
// can come only from the window, as the program value does not tell which one it is.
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
    // Xlib's default error handler ends the process, so other handlers go in before a test asks
    // about a window it has already destroyed.
    marvot::installErrorHandlers();
    x_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(x_);
  }

  // With desktop set, the window gets both the desktop type and a process id; without it, neither.
  // The class is set either way, so a test can vary the class and the type separately.
  Window make(Window parent, int width, int height, const char* windowClass, bool desktop) {
    Display* d = x_.get();
    const Window window = XCreateSimpleWindow(d, parent, 0, 0, width, height, 0, 0, 0);
    // XClassHint has non-const fields, but XSetClassHint only reads them, so casting the const
    // away changes nothing.
    XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(windowClass)};
    XSetClassHint(d, window, &hint);
    if (desktop) {
      const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
      XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
      // Xlib takes properties of format 32 as an array of long, even where a long has 64 bits, so
      // this must not become a 32-bit integer. Atom already has the right width.
      const unsigned long pid = 4242;
      XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapWindow(d, window);
    // No window manager runs on this display, so the map request takes effect directly. XSync
    // waits until the server has handled it, and the caller gets a window that is already mapped.
    XSync(d, False);
    return window;
  }

  Window root() { return DefaultRootWindow(x_.get()); }

  // Declared before x_, so the display is there when SetUp connects and outlives the connection
  // when the members are destroyed.
  testsupport::VirtualDisplay display_{640, 480};
  marvot::DisplayPtr x_;
};

// Each of the first three windows fails one condition or more: the size, the desktop type, or
// being mapped. They stay in place when the real one is added, so the search has to pass over them
// to find it.
TEST_F(DesktopWindows, OnlyAMappedDesktopWindowOverTheWholeScreenCounts) {
  make(root(), 320, 240, "Xfdesktop", true);  // too small to hide the root
  make(root(), 640, 480, "Xterm", false);     // covers, but is no desktop window
  XCreateSimpleWindow(x_.get(), root(), 0, 0, 640, 480, 0, 0, 0);  // never mapped
  XSync(x_.get(), False);
  EXPECT_EQ(marvot::findDesktopWindow(x_.get()).program, DesktopProgram::kNone);

  const Window desktop = make(root(), 640, 480, "Xfdesktop", true);
  const marvot::DesktopWindow found = marvot::findDesktopWindow(x_.get());
  EXPECT_EQ(found.window, desktop);
  EXPECT_EQ(found.program, DesktopProgram::kXfdesktop);
  EXPECT_EQ(found.name, "Xfdesktop");
  // The process id is the one make() writes into the window's property, not that of a real
  // process.
  EXPECT_EQ(found.pid, 4242);
  EXPECT_TRUE(marvot::stillCovers(x_.get(), found));

  // The id kept in found now names no window. stillCovers has to answer false for it instead of
  // failing on the X error.
  XDestroyWindow(x_.get(), desktop);
  XSync(x_.get(), False);
  EXPECT_FALSE(marvot::stillCovers(x_.get(), found));
}

// The desktop window is a child of the frame, not of the root, so looking at the root's direct
// children is not enough. The frame covers the screen too, but has no desktop type, and the window
// returned must be the inner one.
TEST_F(DesktopWindows, OneInAWindowManagersFrameIsFound) {
  const Window frame = make(root(), 640, 480, "", false);
  const Window desktop = make(frame, 640, 480, "Caja", true);
  const marvot::DesktopWindow found = marvot::findDesktopWindow(x_.get());
  EXPECT_EQ(found.window, desktop);
  EXPECT_EQ(found.program, DesktopProgram::kCaja);
}

// Stand-ins for the programs' tools that write down how they were called.
class ProgramTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((bin_ / "bin").c_str(), 0755), 0);
    for (const char* tool : {"xfconf-query", "gsettings", "pcmanfm"}) {
      const std::string path = bin_ / "bin/" + tool;
      // Each call appends one line: the tool's name, then its arguments joined by spaces, so an
      // argument with a space in it looks like two. The scripts print nothing to standard output
      // and succeed, so a caller that asks for a listing gets an empty one.
      testsupport::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\") $*\" >> \"" +
                                       bin_ / "calls" + "\"\n");
      chmod(path.c_str(), 0755);
    }
  }

  // When no tool was called there is no file, and NothingHappensWithoutABackup relies on that
  // reading as empty text.
  std::string calls() { return testsupport::readFile(bin_ / "calls"); }

  servicetest::Home home_;
  testsupport::TempDir bin_;
  testsupport::ScopedEnv path_{"PATH", bin_ / "bin:/usr/bin:/bin"};
};

TEST_F(ProgramTools, EachSettingGoesBackThroughItsProgramAndTheBackupGoes) {
  const std::string items = home_ / "desktop-items-0.conf";
  const std::string userItems =
      "[*]\nwallpaper_mode=crop\nwallpaper=" + home_ / "mine.png" + "\ndesktop_bg=#123456\n";
  testsupport::writeFile(home_ / "mine.png", "");
  // The file starts with other contents than the backup holds, so the comparison at the end proves
  // that it was rewritten.
  testsupport::writeFile(items, "[*]\nwallpaper_mode=fit\nwallpaper=/ours.png\n");
  std::string error;
  ASSERT_TRUE(marvot::writeBackup(
      {{"xfdesktop", "/backdrop/screen0/monitorscreen/workspace1/last-image", true, "/a b.png"},
       {"xfdesktop", "/backdrop/single-workspace-mode", false, ""},
       {"caja", "picture-options", true, "'zoom'"},
       {"pcmanfm", items, true, userItems}},
      error))
      << error;
  marvot::giveBackDesktopSettings();
  // The calls come in the backup's order. A setting that was present is set again, and the absent
  // one is reset with -r. For pcmanfm, the picture and the mode are taken out of the saved file's
  // text: crop and mine.png.
  EXPECT_EQ(calls(),
            "xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorscreen/workspace1/"
            "last-image -s /a b.png\n"
            "xfconf-query -c xfce4-desktop -p /backdrop/single-workspace-mode -r\n"
            "gsettings set org.mate.background picture-options 'zoom'\n"
            "pcmanfm --set-wallpaper=" +
                home_ / "mine.png" + " --wallpaper-mode=crop\n");
  // The file must match byte for byte, as its desktop_bg line is not carried by the pcmanfm call.
  EXPECT_EQ(testsupport::readFile(items), userItems);
  EXPECT_FALSE(testsupport::exists(marvot::backupPath()));
}

TEST_F(ProgramTools, EachProgramIsGivenTheEntryThroughItsOwnTool) {
  marvot::Choice choice;
  choice.mode = Mode::kCenter;
  // The name has spaces, an apostrophe and one backslash. pcmanfm and xfconf-query must get it
  // unchanged, while for gsettings the apostrophe gains a backslash and the backslash is doubled.
  choice.image = "/p/it's a \\ picture.png";
  struct Case {
    DesktopProgram program;
    // Shows only in the xfdesktop keys, where desktop 2 becomes workspace2 without a shift. The
    // other two programs' calls carry no desktop number.
    long desktop;
    const char* calls;
  };
  const Case cases[] = {
      {DesktopProgram::kPcmanfm, 2,
       "pcmanfm --set-wallpaper=/p/it's a \\ picture.png --wallpaper-mode=center\n"},
      // Quoted as GVariant text, so that no file name reads as another value.
      {DesktopProgram::kCaja, 2,
       "gsettings set org.mate.background background-fade false\n"
       "gsettings set org.mate.background color-shading-type 'solid'\n"
       "gsettings set org.mate.background primary-color '#000000'\n"
       "gsettings set org.mate.background picture-options 'centered'\n"
       "gsettings set org.mate.background picture-filename '/p/it\\'s a \\\\ picture.png'\n"},
      {DesktopProgram::kXfdesktop, 2,
       "xfconf-query -c xfce4-desktop -p /backdrop/single-workspace-mode -n -t bool -s false\n"
       "xfconf-query -c xfce4-desktop -l\n"
       "xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorHDMI-1/workspace2/image-style "
       "-n -t int -s 1\n"
       "xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorHDMI-1/workspace2/last-image "
       "-n -t string -s /p/it's a \\ picture.png\n"}};
  for (const Case& c : cases) {
    unlink((bin_ / "calls").c_str());
    marvot::ProgramContext context;
    context.window.program = c.program;
    context.desktops = 4;
    context.outputs = {"HDMI-1"};
    std::string error;
    EXPECT_TRUE(marvot::applyChoice(context, c.desktop, choice, error)) << error;
    // Comparing the whole text also fixes the order: for xfdesktop, single-workspace mode is
    // switched off before any picture is set, and the style goes before the image.
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST_F(ProgramTools, APcmanfmWithoutItsFileYetGetsItsProfilesDefaultsBack) {
  testsupport::TempDir system;
  ASSERT_EQ(mkdir((system / "pcmanfm").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((system / "pcmanfm/LXDE").c_str(), 0755), 0);
  testsupport::writeFile(home_ / "theirs.jpg", "");
  testsupport::writeFile(
      system / "pcmanfm/LXDE/pcmanfm.conf",
      "[desktop]\nwallpaper_mode=crop\nwallpaper=" + home_ / "theirs.jpg" + "\n");
  // Has to be set before the setting is read and last until it is restored, as the defaults are
  // found through it. The folder it names and the missing file's path both contain the profile
  // LXDE.
  const testsupport::ScopedEnv dirs("XDG_CONFIG_DIRS", system.path());
  marvot::ProgramContext context;
  context.window.program = DesktopProgram::kPcmanfm;
  const std::string missing = home_ / "LXDE/desktop-items-0.conf";
  const SavedSetting saved = marvot::readSetting(context, missing);
  EXPECT_FALSE(saved.present);
  // With no saved text to write back, the picture and mode come from the profile's pcmanfm.conf.
  // The user's own file must still not exist afterwards, so restoring may not create it.
  marvot::restoreSettings({saved});
  EXPECT_EQ(calls(),
            "pcmanfm --set-wallpaper=" + home_ / "theirs.jpg" + " --wallpaper-mode=crop\n");
  EXPECT_FALSE(testsupport::exists(missing));
}

// Each test has a fresh home, so no backup from another test can be found here. Giving back must
// then call no tool at all.
TEST_F(ProgramTools, NothingHappensWithoutABackup) {
  marvot::giveBackDesktopSettings();
  EXPECT_EQ(calls(), "");
}

}  // namespace
