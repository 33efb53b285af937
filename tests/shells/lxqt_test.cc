#include "service/shells/lxqt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "service/shells/lxqt_settings.h"
#include "tests/support/headless_lxqt.h"
#include "tests/support/headless_plasma.h"
#include "tests/support/temp_dir.h"

namespace {

namespace lxqt = marvot::shells::lxqt;
using Rgb = std::uint32_t;

constexpr Rgb kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

// One key changes; every other line, group and value's quoting stays as it was.
TEST(LxqtSettings, ChangesOnlyTheOneKey) {
  const std::string file =
      "[Behavior]\nWallpaper=elsewhere\n\n[Desktop]\nBgColor=#102030\n"
      "Wallpaper=\"/a,b/c.png\"\nWallpaperMode=stretch\n\n[System]\nTerminal=x\n";
  const std::string wallpaper = "/new.png", mode = "tile";
  const struct {
    const char* what;
    std::string text, key;
    const std::string* value;
    std::string expected;
  } cases[] = {
      {"set", file, "WallpaperMode", &mode,
       "[Behavior]\nWallpaper=elsewhere\n\n[Desktop]\nBgColor=#102030\n"
       "Wallpaper=\"/a,b/c.png\"\nWallpaperMode=tile\n\n[System]\nTerminal=x\n"},
      {"removed", file, "Wallpaper", nullptr,
       "[Behavior]\nWallpaper=elsewhere\n\n[Desktop]\nBgColor=#102030\n"
       "WallpaperMode=stretch\n\n[System]\nTerminal=x\n"},
      {"added to the group", "[Desktop]\nBgColor=#102030\n\n[System]\nTerminal=x\n", "Wallpaper",
       &wallpaper, "[Desktop]\nBgColor=#102030\nWallpaper=/new.png\n\n[System]\nTerminal=x\n"},
      {"group added", "[System]\nTerminal=x\n", "Wallpaper", &wallpaper,
       "[System]\nTerminal=x\n\n[Desktop]\nWallpaper=/new.png\n"},
      {"nothing to remove", "[System]\nTerminal=x\n", "Wallpaper", nullptr,
       "[System]\nTerminal=x\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lxqt::withIniValue(c.text, "Desktop", c.key, c.value), c.expected) << c.what;
  std::string value;
  ASSERT_TRUE(lxqt::iniValue(file, "Desktop", "Wallpaper", value));
  EXPECT_EQ(value, "\"/a,b/c.png\"");
  EXPECT_EQ(lxqt::iniPath(value), "/a,b/c.png");
  EXPECT_EQ(lxqt::iniPath("\"/a\\\\b\\\".png\""), "/a\\b\".png");
  EXPECT_EQ(lxqt::iniPath("/plain.png"), "/plain.png");
  EXPECT_FALSE(lxqt::iniValue(file, "Desktop", "Wallpaper2", value));
  EXPECT_FALSE(lxqt::iniValue("[Other]\nWallpaper=x\n", "Desktop", "Wallpaper", value));
}

// The user's Wallpaper and WallpaperMode in the settings file now are as in userFile:
// each as it was, or still absent.
void expectOwnValues(const std::string& userFile, const std::string& path,
                     const std::string& what) {
  const std::string now = testsupport::readFile(path);
  for (const char* key : {"Wallpaper", "WallpaperMode"}) {
    std::string before, value;
    const bool had = lxqt::iniValue(userFile, "Desktop", key, before);
    EXPECT_EQ(lxqt::iniValue(now, "Desktop", key, value), had) << what << ": " << key;
    if (had) {
      EXPECT_EQ(value, before) << what << ": " << key;
    }
  }
}

struct LxqtSession {
  testsupport::HeadlessLxqt lxqt;
  std::string probe = lxqt.userCopy(SHELL_PROBE);

  common::Captured probeRun(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {probe};
    argv.insert(argv.end(), words.begin(), words.end());
    return lxqt.run(argv, 20000);
  }
  std::string picture(const std::string& name, int width, int height, Rgb colour) const {
    lxqt.writeHomeFile(name, testsupport::solidPpm(width, height, colour));
    return lxqt.user().home() + "/" + name;
  }
  bool shows(const std::vector<std::pair<int, int>>& points,
             const std::vector<Rgb>& colours) const {
    return testsupport::waitUntilByClock(15000, [&] {
      const testsupport::Screenshot shot = lxqt.capture();
      if (shot.pixels.empty()) return false;
      for (size_t i = 0; i < points.size(); ++i)
        if (shot.at(points[i].first, points[i].second) != colours[i]) return false;
      return true;
    });
  }
  // The major version of the pcmanfm-qt that draws the desktop; 0 when it does not say.
  int pcmanfmMajor() const {
    const std::string printed = lxqt.run({"pcmanfm-qt", "--version"}).output;
    const size_t digit = printed.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::atoi(printed.c_str() + digit);
  }
  // The desktop's own plain colour, which it shows beside a picture too.
  Rgb plainColour() const {
    const testsupport::Screenshot shot = lxqt.capture();
    return shot.pixels.empty() ? 0x1000000 : shot.at(shot.width / 2, shot.height / 2);
  }
};

// Each mode, read back where its placement differs from the others on a 640x480 screen.
TEST(LxqtDriver, ShowsEachModeOnTheScreen) {
  LxqtSession session;
  ASSERT_EQ(session.probeRun({"lxqt", "running"}).status, 0);
  const Rgb plain = session.plainColour();
  const int w = session.lxqt.width(), h = session.lxqt.height();
  const std::string wide = session.picture("wide.ppm", 64, 16, kBlue);
  const std::string small = session.picture("small.ppm", 40, 40, kGreen);
  const std::string tiny = session.picture("tiny.ppm", 8, 6, kRed);
  const struct {
    const char* mode;
    std::string image;
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> colours;
  } cases[] = {
      {"Scale", wide, {{w / 2, h / 2}, {w / 4, h / 8}, {w / 4, h / 2 + 60}}, {kBlue, plain, kBlue}},
      {"Stretch", tiny, {{w / 2, h / 2}, {w / 4, h / 8}, {5, h / 2}}, {kRed, kRed, kRed}},
      {"Center",
       small,
       {{w / 2, h / 2}, {w / 2 + 30, h / 2}, {w / 4, h / 8}},
       {kGreen, plain, plain}},
      {"Tile", small, {{w / 2, h / 2}, {w / 4, h / 8}, {5, 5}}, {kGreen, kGreen, kGreen}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(session.probeRun({"lxqt", "show", "0", c.mode, c.image}).status, 0) << c.mode;
    EXPECT_TRUE(session.shows(c.points, c.colours)) << c.mode;
  }
}

// The user's own picture and mode are on the screen again and in the settings file as they
// were, also after pcmanfm-qt has saved its settings once more on quitting (as at a
// logout) and started again. A user who never chose a picture has pcmanfm-qt's plain colour
// again; pcmanfm-qt itself writes every setting, its defaults included, when it quits.
TEST(LxqtDriver, GivesTheUserValuesBack) {
  LxqtSession session;
  const int major = session.pcmanfmMajor();
  ASSERT_GT(major, 0) << "pcmanfm-qt did not tell its version";
  const Rgb plain = session.plainColour();
  const std::string red = session.picture("red.ppm", 8, 8, kRed);
  const std::string own = session.picture("own, picture.ppm", 40, 40, kGreen);
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  const struct {
    const char* what;
    std::string desktopLines;
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> colours;
    bool keysSurviveQuitting;
  } cases[] = {
      {"own picture",
       "Wallpaper=\"" + own + "\"\nWallpaperMode=center\n",
       {{5, 5}, {320, 240}},
       {plain, kGreen},
       true},
      {"never chosen", "", {{5, 5}, {320, 240}}, {plain, plain}, false},
  };
  for (const auto& c : cases) {
    session.lxqt.stopDesktop();
    const std::string userFile =
        "[Desktop]\nBgColor=#000000\n" + c.desktopLines + "\n[System]\nTerminal=qterminal\n";
    session.lxqt.writeHomeFile(".config/pcmanfm-qt/lxqt/settings.conf", userFile);
    session.lxqt.startDesktop();
    const std::string saved = files / "saved";
    ASSERT_EQ(session.probeRun({"lxqt", "save", saved}).status, 0) << c.what;
    ASSERT_EQ(session.probeRun({"lxqt", "show", "0", "Stretch", red}).status, 0) << c.what;
    ASSERT_TRUE(session.shows({{5, 5}}, {kRed})) << c.what;
    ASSERT_EQ(session.probeRun({"lxqt", "giveback", saved}).status, 0) << c.what;
    // The user's own picture at once (pcmanfm-qt keeps the last mode a call gave it on the
    // screen when the user's is the one it started with, until its next start); the plain
    // colour of a user who never chose one at once too where pcmanfm-qt takes a mode from
    // the call (2 and later; 1.2 shows it at its next start).
    if (c.keysSurviveQuitting) {
      EXPECT_TRUE(session.shows({c.points[1]}, {c.colours[1]})) << c.what;
    } else if (major >= 2) {
      EXPECT_TRUE(session.shows(c.points, c.colours)) << c.what << ", at once";
    }
    expectOwnValues(userFile, session.lxqt.settingsFile(), c.what);
    session.lxqt.stopDesktop();
    if (c.keysSurviveQuitting)
      expectOwnValues(userFile, session.lxqt.settingsFile(), std::string(c.what) + ", quit");
    session.lxqt.startDesktop();
    EXPECT_TRUE(session.shows(c.points, c.colours))
        << c.what << ", started again: " << testsupport::readFile(session.lxqt.settingsFile());
  }
}

}  // namespace

namespace {

// The service itself on LXQt: the start shows the first desktop's entry, every switch
// (wmctrl, as the desktop's pager does) its desktop's, and switching the service off gives
// the user's own picture and settings back.
TEST(LxqtService, EachDesktopShowsItsEntryAndRunOffGivesTheUsersBack) {
  LxqtSession session;
  const std::string own = session.picture("own.ppm", 40, 40, kGreen);
  session.lxqt.stopDesktop();
  const std::string userFile =
      "[Desktop]\nBgColor=#000000\nWallpaper=" + own + "\nWallpaperMode=center\n";
  session.lxqt.writeHomeFile(".config/pcmanfm-qt/lxqt/settings.conf", userFile);
  session.lxqt.startDesktop();
  const int w = session.lxqt.width(), h = session.lxqt.height();
  ASSERT_TRUE(session.shows({{5, 5}, {w / 2, h / 2}}, {0x000000, kGreen}));

  const std::vector<Rgb> colours = {kRed, kBlue, 0xffff00, 0x00ffff};
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < colours.size(); ++i)
    list += "Stretch : " + session.picture("entry" + std::to_string(i) + ".ppm", 8, 8, colours[i]) +
            "\n";
  session.lxqt.writeHomeFile(".brisvel/brisvel.lst", list);
  session.lxqt.writeHomeFile(".desktop.conf", "Run=on\n");
  const common::Captured started = session.lxqt.run({session.lxqt.userCopy(MARVOT_PROGRAM)});
  EXPECT_EQ(started.status, 0) << started.output;
  const std::vector<std::pair<int, int>> look = {{w / 2, h / 4}, {5, 5}};
  EXPECT_TRUE(session.shows(look, {colours[0], colours[0]}));

  const std::vector<long> switches = {1, 2, 3, 0, 2, 1, 0};
  int right = 0;
  for (const long desktop : switches) {
    EXPECT_EQ(
        common::captureProgram({"timeout", "10", "wmctrl", "-s", std::to_string(desktop)}).status,
        0);
    right += session.shows(look, {colours[desktop], colours[desktop]});
  }
  EXPECT_EQ(right, static_cast<int>(switches.size()));

  // The watcher looks at the settings file every two seconds.
  session.lxqt.writeHomeFile(".desktop.conf", "Run=off\n");
  EXPECT_TRUE(session.shows({{w / 2, h / 2}}, {kGreen}));
  EXPECT_TRUE(testsupport::waitUntilByClock(15000, [&] {
    return !testsupport::exists(session.lxqt.user().home() + "/.brisvel/desktop-settings");
  }));
  expectOwnValues(userFile, session.lxqt.settingsFile(), "Run off");
  session.lxqt.stopDesktop();
  expectOwnValues(userFile, session.lxqt.settingsFile(), "Run off, quit");
  session.lxqt.startDesktop();
  EXPECT_TRUE(session.shows({{5, 5}, {w / 2, h / 2}}, {0x000000, kGreen}));
}

}  // namespace

namespace {

// A login to LXQt through its own session manager, which starts what the XDG autostart
// folders hold: the project's autostart entry and script, with "Run at Boot" ticked (the
// link in ~/Startup) or not. The link names the service's copy where the test user may
// run it, in place of the installed one.
void prepareLogin(testsupport::HeadlessLxqt& lxqt, bool ticked, const std::string& userFile,
                  const std::vector<Rgb>& colours) {
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < colours.size(); ++i) {
    const std::string picture = "pictures/" + std::to_string(i) + ".ppm";
    lxqt.writeHomeFile(picture, testsupport::solidPpm(8, 8, colours[i]));
    list += "Stretch : " + lxqt.user().home() + "/" + picture + "\n";
  }
  lxqt.writeHomeFile(".brisvel/brisvel.lst", list);
  lxqt.writeHomeFile(".desktop.conf", "Run=on\n");
  lxqt.writeHomeFile(".config/pcmanfm-qt/lxqt/settings.conf", userFile);
  std::string entry = testsupport::readFile(STARTUP_ENTRY);
  for (size_t at; (at = entry.find("@STARTUP_PROGRAM@")) != std::string::npos;)
    entry.replace(at, 17, lxqt.userCopy(STARTUP_SCRIPT));
  lxqt.writeHomeFile("xdg/autostart/brisvel-startup.desktop", entry);
  lxqt.writeHomeFile("xdg/autostart/marker.desktop",
                     "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                         lxqt.user().home() + "/autostarted\n");
  lxqt.addEnvironment("XDG_CONFIG_DIRS=" + lxqt.user().home() + "/xdg:/etc/xdg");
  if (!ticked) return;
  lxqt.writeHomeFile("Startup/.keep", "");
  const std::string link = lxqt.user().home() + "/Startup/brisvel";
  ASSERT_EQ(symlink(lxqt.userCopy(MARVOT_PROGRAM).c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), lxqt.user().uid(), lxqt.user().uid()), 0);
}

// What a screenshot shows at (x, y), or an impossible colour.
Rgb lookAt(const testsupport::HeadlessLxqt& lxqt, int x, int y) {
  const testsupport::Screenshot shot = lxqt.capture();
  return shot.pixels.empty() ? 0x1000000 : shot.at(x, y);
}

int desktopCount() {
  const common::Captured listed = common::captureProgram({"timeout", "10", "wmctrl", "-d"});
  int count = 0;
  for (const char c : listed.output) count += c == '\n';
  return count;
}

const std::vector<Rgb> kLoginColours = {kRed, kBlue, 0xffff00, 0x00ffff};

TEST(LxqtLogin, TickedTheSessionStartsTheServiceAndEachDesktopShowsItsEntry) {
  const std::string userFile = "[Desktop]\nBgColor=#000000\n";
  const testsupport::HeadlessLxqt lxqt([&](testsupport::HeadlessLxqt& session) {
    prepareLogin(session, true, userFile, kLoginColours);
  });
  // Off the centre, where openbox shows its switch popup, and above LXQt's panel.
  const int x = lxqt.width() / 8, y = lxqt.height() / 8;
  EXPECT_TRUE(
      testsupport::waitUntilByClock(20000, [&] { return lookAt(lxqt, x, y) == kLoginColours[0]; }))
      << std::hex << lookAt(lxqt, x, y);
  EXPECT_FALSE(lxqt.user().processes("marvot").empty());
  const int count = desktopCount();
  EXPECT_GE(count, 2);
  for (int step = 1; step <= count; ++step) {
    const int desktop = step % count;
    common::captureProgram({"timeout", "10", "wmctrl", "-s", std::to_string(desktop)});
    const Rgb expected = kLoginColours[desktop % kLoginColours.size()];
    EXPECT_TRUE(
        testsupport::waitUntilByClock(10000, [&] { return lookAt(lxqt, x, y) == expected; }))
        << desktop << ": " << std::hex << lookAt(lxqt, x, y);
  }
}

TEST(LxqtLogin, UntickedNothingStartsAndTheDesktopIsTheUsers) {
  std::string userFile;
  const testsupport::HeadlessLxqt lxqt([&](testsupport::HeadlessLxqt& session) {
    session.writeHomeFile("own.ppm", testsupport::solidPpm(40, 40, kGreen));
    userFile = "[Desktop]\nBgColor=#000000\nWallpaper=" + session.user().home() +
               "/own.ppm\nWallpaperMode=center\n";
    prepareLogin(session, false, userFile, kLoginColours);
  });
  ASSERT_TRUE(testsupport::waitUntilByClock(
      20000, [&] { return testsupport::exists(lxqt.user().home() + "/autostarted"); }));
  const int w = lxqt.width(), h = lxqt.height();
  EXPECT_TRUE(testsupport::waitUntilByClock(10000,
                                            [&] {
                                              return lookAt(lxqt, w / 2, h / 2) == kGreen &&
                                                     lookAt(lxqt, w / 8, h / 8) == 0x000000;
                                            }))
      << std::hex << lookAt(lxqt, w / 2, h / 2);
  // Time for a service to have started, had it been going to.
  usleep(2000 * 1000);
  EXPECT_TRUE(lxqt.user().processes("marvot").empty());
  expectOwnValues(userFile, lxqt.settingsFile(), "unticked login");
  EXPECT_FALSE(testsupport::exists(lxqt.user().home() + "/.brisvel/desktop-settings"));
}

// A watcher killed after a ticked login leaves pcmanfm-qt with the service's picture;
// unticked, the next login's startup script shows the user's own again and puts their
// values back in the settings file.
TEST(LxqtLogin, UntickedAfterATickedLoginTheUsersOwnValuesComeBack) {
  std::string userFile;
  const testsupport::HeadlessLxqt lxqt([&](testsupport::HeadlessLxqt& session) {
    session.writeHomeFile("own.ppm", testsupport::solidPpm(40, 40, kGreen));
    userFile = "[Desktop]\nBgColor=#000000\nWallpaper=" + session.user().home() +
               "/own.ppm\nWallpaperMode=center\n";
    prepareLogin(session, true, userFile, kLoginColours);
  });
  const int w = lxqt.width(), h = lxqt.height();
  ASSERT_TRUE(testsupport::waitUntilByClock(
      20000, [&] { return lookAt(lxqt, w / 8, h / 8) == kLoginColours[0]; }))
      << std::hex << lookAt(lxqt, w / 8, h / 8);
  const std::string backup = lxqt.user().home() + "/.brisvel/desktop-settings";
  ASSERT_TRUE(testsupport::exists(backup));
  for (const pid_t watcher : lxqt.user().processes("marvot")) kill(watcher, SIGKILL);
  ASSERT_TRUE(testsupport::waitUntilByClock(
      10000, [&] { return lxqt.user().processes("marvot").empty(); }));

  ASSERT_EQ(unlink((lxqt.user().home() + "/Startup/brisvel").c_str()), 0);
  const std::string service = lxqt.userCopy(MARVOT_PROGRAM);
  const common::Captured login =
      lxqt.run({"env", "PATH=" + service.substr(0, service.rfind('/')) + ":/usr/bin:/bin",
                lxqt.userCopy(STARTUP_SCRIPT)},
               20000);
  EXPECT_EQ(login.status, 0) << login.output;
  EXPECT_TRUE(testsupport::waitUntilByClock(10000,
                                            [&] {
                                              return lookAt(lxqt, w / 2, h / 2) == kGreen &&
                                                     lookAt(lxqt, w / 8, h / 8) != kLoginColours[0];
                                            }))
      << std::hex << lookAt(lxqt, w / 2, h / 2);
  expectOwnValues(userFile, lxqt.settingsFile(), "unticked after a ticked login");
  EXPECT_FALSE(testsupport::exists(backup));
  EXPECT_TRUE(lxqt.user().processes("marvot").empty());
}

}  // namespace

namespace {

// A picture whose left half is left and right half right, so that a screen tells whether
// it shows the whole picture or a part of it.
std::string halvesPpm(int width, int height, Rgb left, Rgb right) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = x < width / 2 ? left : right;
      ppm += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    }
  return ppm;
}

// The colours (x, y) of each screen show, left to right.
std::vector<Rgb> onEachScreen(const testsupport::HeadlessLxqt& lxqt,
                              const std::vector<std::pair<int, int>>& points) {
  const testsupport::Screenshot shot = lxqt.capture();
  std::vector<Rgb> colours;
  for (int screen = 0; screen * testsupport::HeadlessLxqt::kOutputWidth < lxqt.width(); ++screen)
    for (const auto& point : points)
      colours.push_back(
          shot.pixels.empty()
              ? 0x1000000
              : shot.at(screen * testsupport::HeadlessLxqt::kOutputWidth + point.first,
                        point.second));
  return colours;
}

std::string hexList(const std::vector<Rgb>& colours) {
  std::string text;
  char word[10];
  for (const Rgb colour : colours) {
    std::snprintf(word, sizeof word, " %06x", colour);
    text += word;
  }
  return text;
}

// pcmanfm-qt draws one wallpaper over all the screens, from one picture and one mode: with
// "Individual wallpaper for each monitor" (PerScreenWallpaper) ticked it places the picture
// into each screen, so the driver's one call shows the entry on every screen. Pictures of
// two halves tell a whole picture from a part of one. Run off gives the user's own picture
// back on each screen, and their settings, the per-screen choice among them.
TEST(LxqtScreens, EveryScreenShowsTheEntryAndGetsTheUsersOwnBack) {
  testsupport::HeadlessLxqt lxqt(testsupport::HeadlessLxqt::Screens{2});
  const std::string home = lxqt.user().home();
  lxqt.writeHomeFile("own.ppm", halvesPpm(16, 8, kGreen, kBlue));
  lxqt.stopDesktop();
  const std::string userFile =
      "[Desktop]\nBgColor=#000000\nPerScreenWallpaper=true\nWallpaper=" + home +
      "/own.ppm\nWallpaperMode=stretch\n";
  lxqt.writeHomeFile(".config/pcmanfm-qt/lxqt/settings.conf", userFile);
  lxqt.startDesktop();
  const int w = testsupport::HeadlessLxqt::kOutputWidth, h = lxqt.height();
  const std::vector<std::pair<int, int>> halves = {{w / 8, h / 2}, {w - w / 8, h / 2}};
  const auto shows = [&](Rgb left, Rgb right) {
    return testsupport::waitUntilByClock(15000, [&] {
      return onEachScreen(lxqt, halves) == std::vector<Rgb>{left, right, left, right};
    });
  };
  ASSERT_TRUE(shows(kGreen, kBlue)) << hexList(onEachScreen(lxqt, halves));

  const std::vector<Rgb> lefts = {kRed, 0xffff00, 0x00ffff, 0xff00ff};
  const std::vector<Rgb> rights = {0xffffff, kBlue, kRed, kGreen};
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < lefts.size(); ++i) {
    const std::string name = "entry" + std::to_string(i) + ".ppm";
    lxqt.writeHomeFile(name, halvesPpm(16, 8, lefts[i], rights[i]));
    list += "Stretch : " + home + "/" + name + "\n";
  }
  lxqt.writeHomeFile(".brisvel/brisvel.lst", list);
  lxqt.writeHomeFile(".desktop.conf", "Run=on\n");
  const common::Captured started = lxqt.run({lxqt.userCopy(MARVOT_PROGRAM)});
  EXPECT_EQ(started.status, 0) << started.output;
  EXPECT_TRUE(shows(lefts[0], rights[0])) << hexList(onEachScreen(lxqt, halves));
  for (const long desktop : {1L, 2L, 3L, 0L, 2L}) {
    EXPECT_EQ(lxqt.run({"wmctrl", "-s", std::to_string(desktop)}).status, 0);
    EXPECT_TRUE(shows(lefts[desktop], rights[desktop]))
        << "desktop " << desktop << ":" << hexList(onEachScreen(lxqt, halves));
  }

  lxqt.writeHomeFile(".desktop.conf", "Run=off\n");
  EXPECT_TRUE(shows(kGreen, kBlue)) << hexList(onEachScreen(lxqt, halves));
  EXPECT_TRUE(testsupport::waitUntilByClock(
      15000, [&] { return !testsupport::exists(home + "/.brisvel/desktop-settings"); }));
  const auto ownValues = [&](const std::string& what) {
    expectOwnValues(userFile, lxqt.settingsFile(), what);
    std::string perScreen;
    EXPECT_TRUE(lxqt::iniValue(testsupport::readFile(lxqt.settingsFile()), "Desktop",
                               "PerScreenWallpaper", perScreen))
        << what;
    EXPECT_EQ(perScreen, "true") << what;
  };
  ownValues("Run off");
  lxqt.stopDesktop();
  ownValues("Run off, quit");
  lxqt.startDesktop();
  EXPECT_TRUE(shows(kGreen, kBlue)) << "started again:" << hexList(onEachScreen(lxqt, halves));
}

}  // namespace
