#include "service/shells/plasma.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/shells/plasma_scripts.h"
#include "tests/shells/plasma_session.h"
#include "tests/support/temp_dir.h"

namespace shelltest {
namespace {

using marvot::Mode;
namespace plasma = marvot::shells::plasma;

constexpr Rgb kBlack = 0x000000, kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

// Texts that must stay one string literal, however they are made.
TEST(PlasmaScripts, EveryTextStaysOneLiteral) {
  const struct {
    std::string text, literal;
  } cases[] = {
      {"file:///home/a/b.png", "'file:///home/a/b.png'"},
      {"it's", "'it\\u0027s'"},
      {"a\\'); evil('", "'a\\u005c\\u0027\\u0029\\u003b evil\\u0028\\u0027'"},
      {"line\nbreak", "'line\\u000abreak'"},
      {"caf\xc3\xa9", "'caf\\u00e9'"},
      {"\xf0\x9f\x98\x80", "'\\ud83d\\ude00'"},
      {"\xe2\x80\xa8", "'\\u2028'"},
  };
  for (const auto& c : cases) {
    std::string literal;
    ASSERT_TRUE(plasma::scriptString(c.text, literal)) << c.text;
    EXPECT_EQ(literal, c.literal) << c.text;
  }
  std::string literal;
  EXPECT_FALSE(plasma::scriptString("\xff\xfe", literal));
}

// What a backup holds for Plasma is Plasma's: the strict reader takes these keys only.
TEST(PlasmaScripts, OwnsOnlyItsOwnKeys) {
  const struct {
    const char* key;
    bool owned;
  } cases[] = {{"1/Image", true},       {"12/FillMode", true}, {"3/wallpaperplugin", true},
               {"1/Color", true},       {"1/Blur", true},      {"Image", false},
               {"/Image", false},       {"x/Image", false},    {"1/Other", false},
               {"1/Image/more", false}, {"-1/Image", false}};
  for (const auto& c : cases) EXPECT_EQ(plasma::ownsKey(c.key), c.owned) << c.key;
}

// Colours as Plasma's file holds them become names Qt reads; anything else none.
TEST(PlasmaScripts, ColourNamesFromTheSettingsFile) {
  const struct {
    const char* setting;
    const char* name;
  } cases[] = {{"255,0,0", "#ff0000"},
               {"0,0,0", "#000000"},
               {"16,32,48,255", "#102030"},
               {"#00ff00", "#00ff00"},
               {"", ""},
               {"256,0,0", ""},
               {"1,2", ""},
               {"1,2,3,4,5", ""},
               {"-1,0,0", ""},
               {"1,2,3x", ""},
               {"red", ""}};
  for (const auto& c : cases) EXPECT_EQ(plasma::colourName(c.setting), c.name) << c.setting;
  const std::map<long, int> screens = plasma::parseScreens("1 0\n7 1\nbroken\n9 -1\n");
  EXPECT_EQ(screens, (std::map<long, int>{{1, 0}, {7, 1}, {9, -1}}));
}

// The top half of the screen: the wallpaper alone, away from the panel, whose clock and
// task bar change by themselves.
std::vector<Rgb> wallpaperPart(const testsupport::Screenshot& shot) {
  return std::vector<Rgb>(shot.pixels.begin(),
                          shot.pixels.begin() + static_cast<long>(shot.pixels.size() / 2));
}

class PlasmaDriver : public testing::TestWithParam<Session> {};

// Each mode, read back where its placement differs from the others on a 640x480 screen:
// bars beside a fitted picture, a centred one's border, a tiled one's repeat.
TEST_P(PlasmaDriver, ShowsEachModeOnTheScreen) {
  PlasmaSession session(GetParam(), 1);
  const int w = session.plasma.width(), h = session.plasma.height();
  const std::string wide = session.picture("wide.ppm", 64, 16, kBlue);
  const std::string small = session.picture("small.ppm", 40, 40, kGreen);
  const std::string tiny = session.picture("tiny.ppm", 8, 6, kRed);
  const struct {
    const char* mode;
    std::string image;
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> colours;
  } cases[] = {
      // Fitted into 640x160, centred: black above, picture across the middle.
      {"Scale",
       wide,
       {{w / 2, h / 2}, {w / 4, h / 8}, {w / 4, h / 2 + 60}},
       {kBlue, kBlack, kBlue}},
      {"Stretch", tiny, {{w / 2, h / 2}, {w / 4, h / 8}, {5, h / 2}}, {kRed, kRed, kRed}},
      {"Center",
       small,
       {{w / 2, h / 2}, {w / 2 + 30, h / 2}, {w / 4, h / 8}},
       {kGreen, kBlack, kBlack}},
      {"Tile", small, {{w / 2, h / 2}, {w / 4, h / 8}, {5, 5}}, {kGreen, kGreen, kGreen}},
  };
  for (const auto& c : cases) {
    const common::Captured shown = session.probeRun({"plasma", "show", "0", c.mode, c.image});
    ASSERT_EQ(shown.status, 0) << c.mode;
    EXPECT_TRUE(session.shows(c.points, c.colours)) << c.mode;
  }
}

// The user's own picture, fill and colour come back exactly, read back as set; so does the
// shell's default picture of a user who never chose one.
TEST_P(PlasmaDriver, GivesTheUserValuesBack) {
  PlasmaSession session(GetParam(), 1);
  const std::string red = session.picture("red.ppm", 32, 32, kRed);
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  const std::string never = files / "never", own = files / "own", after = files / "after";

  // A fresh home: Plasma's own default picture, none of the settings written.
  ASSERT_EQ(session.probeRun({"plasma", "save", never}).status, 0);
  const std::string neverText = testsupport::readFile(never);
  ASSERT_NE(neverText.find("plasma\t1/Image\tabsent"), std::string::npos) << neverText;
  // The default picture is read after the shell starts: taken once two looks agree.
  std::vector<Rgb> before;
  ASSERT_TRUE(testsupport::waitUntilByClock(15000, [&] {
    const std::vector<Rgb> last = before;
    before = wallpaperPart(session.plasma.capture());
    return !before.empty() && before == last;
  }));
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Stretch", red}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}}, {kRed}));
  ASSERT_EQ(session.probeRun({"plasma", "giveback", never}).status, 0);
  EXPECT_TRUE(testsupport::waitUntilByClock(
      15000, [&] { return wallpaperPart(session.plasma.capture()) == before; }));

  // The user's own choice, made as Plasma's settings make it, comes back as it was.
  const std::string green = session.picture("own\tpicture's.ppm", 16, 16, kGreen);
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Center", green}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}, {session.plasma.width() / 2, 240}}, {kBlack, kGreen}));
  ASSERT_EQ(session.probeRun({"plasma", "save", own}).status, 0);
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Stretch", red}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}}, {kRed}));
  ASSERT_EQ(session.probeRun({"plasma", "giveback", own}).status, 0);
  EXPECT_TRUE(session.shows({{10, 10}, {session.plasma.width() / 2, 240}}, {kBlack, kGreen}));
  ASSERT_EQ(session.probeRun({"plasma", "save", after}).status, 0);
  EXPECT_EQ(testsupport::readFile(after), testsupport::readFile(own));
}

// KWin's desktops followed and each desktop's picture shown through the driver, as the
// watcher drives Plasma: every switch, made the session's own way, shows its picture.
TEST_P(PlasmaDriver, EverySwitchShowsItsDesktopsPicture) {
  PlasmaSession session(GetParam(), 4);
  const std::vector<Rgb> colours = {kRed, kGreen, kBlue, 0xffff00};
  std::vector<std::string> argv = {session.probe, "plasma", "follow", "300", "Stretch"};
  for (size_t i = 0; i < colours.size(); ++i)
    argv.push_back(session.picture("desktop" + std::to_string(i) + ".ppm", 8, 8, colours[i]));
  testsupport::TempDir out;
  chmod(out.path().c_str(), 0777);
  testsupport::Launch launch;
  launch.argv = session.plasma.asUser(argv);
  launch.errPath = out / "errors";
  testsupport::Child follower(launch);
  const int w = session.plasma.width(), h = session.plasma.height();
  ASSERT_TRUE(session.shows({{w / 2, h / 4}}, {kRed})) << testsupport::readFile(out / "errors");
  const std::vector<long> sequence = {1, 2, 3, 0, 2, 1, 3, 3, 0, 1};
  int right = 0;
  for (const long desktop : sequence) {
    session.plasma.switchTo(desktop);
    right += session.shows({{w / 2, h / 4}, {w / 4, h / 8}}, {colours[desktop], colours[desktop]});
  }
  EXPECT_EQ(right, static_cast<int>(sequence.size())) << testsupport::readFile(out / "errors");
  EXPECT_TRUE(follower.running());
}

// The user's own picture centred on a colour of their own, set as Plasma's settings set it:
// setWallpaper where the shell has it, a desktop script on 5.27.
void chooseOwnColour(const PlasmaSession& session, const std::string& picture) {
  const std::string uri = "file://" + picture;
  const common::Captured set = session.plasma.run(
      {"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
       "/PlasmaShell", "--method", "org.kde.PlasmaShell.setWallpaper", "org.kde.image",
       "{'Image': <'" + uri + "'>, 'FillMode': <6>, 'Color': <'#ff0000'>}", "0"});
  if (set.status == 0) return;
  session.plasma.run(
      {"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
       "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript",
       "var d = desktops()[0]; d.wallpaperPlugin = 'org.kde.image'; "
       "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General']; "
       "d.writeConfig('Image', '" +
           uri + "'); d.writeConfig('FillMode', 6); d.writeConfig('Color', '#ff0000');"});
}

// The colour beside the user's own picture is on the screen again too, not only in the
// settings: Plasma 6 shows a colour written by a script as none at all.
TEST_P(PlasmaDriver, ShowsTheUsersOwnColourAgain) {
  PlasmaSession session(GetParam(), 1);
  const int w = session.plasma.width(), h = session.plasma.height();
  const std::string green = session.picture("green.ppm", 16, 16, kGreen);
  const std::string blue = session.picture("blue.ppm", 16, 16, kBlue);
  chooseOwnColour(session, green);
  ASSERT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kRed, kGreen}))
      << std::hex << session.plasma.pixel(10, 10);
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  ASSERT_EQ(session.probeRun({"plasma", "save", files / "own"}).status, 0);
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Center", blue}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kBlack, kBlue}));
  ASSERT_EQ(session.probeRun({"plasma", "giveback", files / "own"}).status, 0);
  EXPECT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kRed, kGreen}))
      << std::hex << session.plasma.pixel(10, 10);
  ASSERT_EQ(session.probeRun({"plasma", "save", files / "after"}).status, 0);
  EXPECT_EQ(testsupport::readFile(files / "after"), testsupport::readFile(files / "own"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, PlasmaDriver, testing::Values(Session::kX11, Session::kWayland),
                         sessionLabel);

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// The service itself on Plasma, X11 and Wayland (where it reads the desktops on KWin's
// Xwayland): the start shows the first desktop's entry, every switch by the desktop's own
// means its desktop's, and switching the service off gives the user's own wallpaper
// settings back exactly.
class PlasmaService : public testing::TestWithParam<Session> {};

TEST_P(PlasmaService, EachDesktopShowsItsEntryAndRunOffGivesTheUsersBack) {
  PlasmaSession session(GetParam(), 4);
  const int w = session.plasma.width(), h = session.plasma.height();
  // The user's own choice first, made through the shell as its settings dialog makes it.
  const std::string own = session.picture("own.ppm", 16, 16, kGreen);
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Center", own}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kBlack, kGreen}));
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  ASSERT_EQ(session.probeRun({"plasma", "save", files / "before"}).status, 0);

  const std::vector<Rgb> colours = {kRed, kBlue, 0xffff00, 0x00ffff};
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < colours.size(); ++i)
    list += "Stretch : " + session.picture("entry" + std::to_string(i) + ".ppm", 8, 8, colours[i]) +
            "\n";
  session.plasma.writeHomeFile(".brisvel/brisvel.lst", list);
  session.plasma.writeHomeFile(".desktop.conf", "Run=on\n");
  std::string display;
  ASSERT_TRUE(testsupport::waitUntilByClock(
      15000, [&] { return !(display = session.plasma.clientDisplay()).empty(); }));
  const common::Captured started =
      session.plasma.run({session.plasma.userCopy(MARVOT_PROGRAM)}, 10000, {"DISPLAY=" + display});
  EXPECT_EQ(started.status, 0) << started.output;
  const std::vector<std::pair<int, int>> look = {{w / 2, h / 4}, {w / 4, h / 8}};
  EXPECT_TRUE(session.shows(look, {colours[0], colours[0]}));

  const std::vector<long> switches = {1, 2, 3, 0, 2, 1, 0};
  int right = 0;
  for (const long desktop : switches) {
    session.plasma.switchTo(desktop);
    right += session.shows(look, {colours[desktop], colours[desktop]});
  }
  EXPECT_EQ(right, static_cast<int>(switches.size()));

  // The watcher looks at the settings file every two seconds.
  session.plasma.writeHomeFile(".desktop.conf", "Run=off\n");
  EXPECT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kBlack, kGreen}));
  EXPECT_TRUE(testsupport::waitUntilByClock(
      15000,
      [&] {
        return session.probeRun({"plasma", "save", files / "after"}).status == 0 &&
               testsupport::readFile(files / "after") == testsupport::readFile(files / "before");
      }))
      << "before:\n"
      << testsupport::readFile(files / "before") << "after:\n"
      << testsupport::readFile(files / "after");
}

// A shell that cannot tell the user's values (plasmashell stopped, its calls queued) is not
// changed: otherwise the queued change would run once it went on, and the next read would
// take the service's picture for the user's.
TEST(PlasmaServiceOnAStoppedShell, ChangesNothingUntilTheUsersValuesAreKept) {
  PlasmaSession session(Session::kX11, 4);
  const int w = session.plasma.width(), h = session.plasma.height();
  const std::string own = session.picture("own.ppm", 16, 16, kGreen);
  ASSERT_EQ(session.probeRun({"plasma", "show", "0", "Center", own}).status, 0);
  ASSERT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kBlack, kGreen}));
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  ASSERT_EQ(session.probeRun({"plasma", "save", files / "before"}).status, 0);
  std::string list = "# wallpapers\n";
  const std::vector<Rgb> colours = {kRed, kBlue};
  for (size_t i = 0; i < colours.size(); ++i)
    list += "Stretch : " + session.picture("entry" + std::to_string(i) + ".ppm", 8, 8, colours[i]) +
            "\n";
  session.plasma.writeHomeFile(".brisvel/brisvel.lst", list);
  session.plasma.writeHomeFile(".desktop.conf", "Run=on\n");

  const std::vector<pid_t> shells = session.plasma.user().processes("plasmashell");
  ASSERT_EQ(shells.size(), 1u);
  kill(shells[0], SIGSTOP);
  const common::Captured started = session.plasma.run({session.plasma.userCopy(MARVOT_PROGRAM)});
  EXPECT_EQ(started.status, 0) << started.output;
  // Longer than a call to the shell may take: the watcher has given up on this one.
  usleep(3000 * 1000);
  kill(shells[0], SIGCONT);
  session.plasma.switchTo(1);
  EXPECT_TRUE(session.shows({{w / 2, h / 4}, {w / 4, h / 8}}, {kBlue, kBlue}));

  session.plasma.writeHomeFile(".desktop.conf", "Run=off\n");
  EXPECT_TRUE(session.shows({{10, 10}, {w / 2, h / 2}}, {kBlack, kGreen}));
  EXPECT_TRUE(testsupport::waitUntilByClock(
      15000,
      [&] {
        return session.probeRun({"plasma", "save", files / "after"}).status == 0 &&
               testsupport::readFile(files / "after") == testsupport::readFile(files / "before");
      }))
      << "before:\n"
      << testsupport::readFile(files / "before") << "after:\n"
      << testsupport::readFile(files / "after");
}

INSTANTIATE_TEST_SUITE_P(Sessions, PlasmaService, testing::Values(Session::kX11, Session::kWayland),
                         sessionLabel);

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// A Plasma login through startplasma-x11, whose session starts what the XDG autostart
// folders hold: the project's autostart entry and script, with "Run at Boot" ticked (the
// link in ~/Startup) or not. The link names the service's copy where the test user may
// run it, in place of the installed one.
void prepareLogin(testsupport::HeadlessPlasma& plasma, bool ticked,
                  const std::vector<Rgb>& colours) {
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < colours.size(); ++i) {
    const std::string picture = "pictures/" + std::to_string(i) + ".ppm";
    plasma.writeHomeFile(picture, testsupport::solidPpm(8, 8, colours[i]));
    list += "Stretch : " + plasma.user().home() + "/" + picture + "\n";
  }
  plasma.writeHomeFile(".brisvel/brisvel.lst", list);
  plasma.writeHomeFile(".desktop.conf", "Run=on\n");
  std::string entry = testsupport::readFile(STARTUP_ENTRY);
  for (size_t at; (at = entry.find("@STARTUP_PROGRAM@")) != std::string::npos;)
    entry.replace(at, 17, plasma.userCopy(STARTUP_SCRIPT));
  plasma.writeHomeFile("xdg/autostart/brisvel-startup.desktop", entry);
  plasma.writeHomeFile("xdg/autostart/marker.desktop",
                       "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                           plasma.user().home() + "/autostarted\n");
  plasma.addEnvironment("XDG_CONFIG_DIRS=" + plasma.user().home() + "/xdg:/etc/xdg");
  if (!ticked) return;
  plasma.writeHomeFile("Startup/.keep", "");
  const std::string link = plasma.user().home() + "/Startup/brisvel";
  ASSERT_EQ(symlink(plasma.userCopy(MARVOT_PROGRAM).c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), plasma.user().uid(), plasma.user().uid()), 0);
}

const std::vector<Rgb> kLoginColours = {kRed, kBlue, 0xffff00, 0x00ffff};

// On Wayland the autostart entries run before plasmashell is up, while KWin already offers
// the layer shell: the service must still wait for the shell rather than draw a background
// the desktop covers.
class PlasmaLogin : public testing::TestWithParam<Session> {};

TEST_P(PlasmaLogin, TickedTheSessionStartsTheServiceAndEachDesktopShowsItsEntry) {
  const testsupport::HeadlessPlasma plasma(
      [](testsupport::HeadlessPlasma& session) { prepareLogin(session, true, kLoginColours); }, 4,
      GetParam());
  const int x = plasma.width() / 2, y = plasma.height() / 4;
  EXPECT_TRUE(
      testsupport::waitUntilByClock(20000, [&] { return plasma.pixel(x, y) == kLoginColours[0]; }))
      << std::hex << plasma.pixel(x, y);
  EXPECT_FALSE(plasma.user().processes("marvot").empty());
  for (const long desktop : {1L, 2L, 3L, 0L}) {
    plasma.switchTo(desktop);
    EXPECT_TRUE(testsupport::waitUntilByClock(
        10000, [&] { return plasma.pixel(x, y) == kLoginColours[desktop]; }))
        << desktop << ": " << std::hex << plasma.pixel(x, y);
  }
}

TEST_P(PlasmaLogin, UntickedNothingStartsAndTheWallpaperIsTheUsers) {
  const testsupport::HeadlessPlasma plasma(
      [](testsupport::HeadlessPlasma& session) { prepareLogin(session, false, kLoginColours); }, 4,
      GetParam());
  ASSERT_TRUE(testsupport::waitUntilByClock(
      20000, [&] { return testsupport::exists(plasma.user().home() + "/autostarted"); }));
  const std::vector<Rgb> first = wallpaperPart(plasma.capture());
  // Time for a service to have started and shown a picture, had it been going to.
  usleep(3000 * 1000);
  EXPECT_TRUE(plasma.user().processes("marvot").empty());
  EXPECT_EQ(wallpaperPart(plasma.capture()), first);
  EXPECT_FALSE(testsupport::exists(plasma.user().home() + "/.brisvel/desktop-settings"));
}

// A watcher killed after a ticked login leaves Plasma with the service's picture; unticked,
// the next login's startup script gives the user's own wallpaper settings back exactly, as
// the service kept them.
TEST_P(PlasmaLogin, UntickedAfterATickedLoginTheUsersOwnValuesComeBack) {
  const testsupport::HeadlessPlasma plasma(
      [](testsupport::HeadlessPlasma& session) { prepareLogin(session, true, kLoginColours); }, 4,
      GetParam());
  const int x = plasma.width() / 2, y = plasma.height() / 4;
  ASSERT_TRUE(
      testsupport::waitUntilByClock(20000, [&] { return plasma.pixel(x, y) == kLoginColours[0]; }))
      << std::hex << plasma.pixel(x, y);
  const std::string backup = plasma.user().home() + "/.brisvel/desktop-settings";
  ASSERT_TRUE(testsupport::exists(backup));
  const std::string kept = testsupport::readFile(backup);
  for (const pid_t watcher : plasma.user().processes("marvot")) kill(watcher, SIGKILL);
  ASSERT_TRUE(testsupport::waitUntilByClock(
      10000, [&] { return plasma.user().processes("marvot").empty(); }));
  EXPECT_EQ(plasma.pixel(x, y), kLoginColours[0]);

  ASSERT_EQ(unlink((plasma.user().home() + "/Startup/brisvel").c_str()), 0);
  const std::string service = plasma.userCopy(MARVOT_PROGRAM);
  const common::Captured login =
      plasma.run({"env", "PATH=" + service.substr(0, service.rfind('/')) + ":/usr/bin:/bin",
                  plasma.userCopy(STARTUP_SCRIPT)},
                 20000);
  EXPECT_EQ(login.status, 0) << login.output;
  EXPECT_TRUE(
      testsupport::waitUntilByClock(10000, [&] { return plasma.pixel(x, y) != kLoginColours[0]; }));
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  const common::Captured saved =
      plasma.run({plasma.userCopy(SHELL_PROBE), "plasma", "save", files / "after"}, 20000);
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(testsupport::readFile(files / "after"), kept);
  EXPECT_FALSE(testsupport::exists(backup));
  EXPECT_TRUE(plasma.user().processes("marvot").empty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, PlasmaLogin, testing::Values(Session::kX11, Session::kWayland),
                         sessionLabel);

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// Two screens, each with a desktop containment of its own: the service shows the desktop's
// entry on both, and Run off gives each screen the user's own picture back.
TEST(PlasmaScreens, EveryScreenShowsTheEntryAndGetsItsOwnBack) {
  PlasmaSession session(4, 2);
  const int w = testsupport::HeadlessPlasma::kOutputWidth;
  const int h = testsupport::HeadlessPlasma::kOutputHeight;
  ASSERT_EQ(session.probeRun({"plasma", "screens"}).output, "2\n");
  // The user's own: a different picture on each screen, centred on black.
  const std::vector<Rgb> own = {kGreen, kBlue};
  for (int screen = 0; screen < 2; ++screen) {
    const std::string picture =
        session.picture("own" + std::to_string(screen) + ".ppm", 16, 16, own[screen]);
    ASSERT_EQ(
        session.probeRun({"plasma", "show", std::to_string(screen), "Center", picture}).status, 0);
  }
  const std::vector<std::pair<int, int>> middles = {{w / 2, h / 2}, {w + w / 2, h / 2}};
  const std::vector<std::pair<int, int>> corners = {{10, 10}, {w + 10, 10}};
  ASSERT_TRUE(session.shows(middles, own));
  testsupport::TempDir files;
  chmod(files.path().c_str(), 0777);
  ASSERT_EQ(session.probeRun({"plasma", "save", files / "before"}).status, 0);

  const std::vector<Rgb> colours = {kRed, 0xffff00};
  std::string list = "# wallpapers\n";
  for (size_t i = 0; i < colours.size(); ++i)
    list += "Stretch : " + session.picture("entry" + std::to_string(i) + ".ppm", 8, 8, colours[i]) +
            "\n";
  session.plasma.writeHomeFile(".brisvel/brisvel.lst", list);
  session.plasma.writeHomeFile(".desktop.conf", "Run=on\n");
  const common::Captured started = session.plasma.run({session.plasma.userCopy(MARVOT_PROGRAM)});
  EXPECT_EQ(started.status, 0) << started.output;
  for (const long desktop : {0L, 1L, 0L}) {
    session.plasma.switchTo(desktop);
    const Rgb colour = colours[desktop];
    EXPECT_TRUE(session.shows({middles[0], corners[0], middles[1], corners[1]},
                              {colour, colour, colour, colour}))
        << "desktop " << desktop;
  }

  session.plasma.writeHomeFile(".desktop.conf", "Run=off\n");
  EXPECT_TRUE(session.shows({middles[0], corners[0], middles[1], corners[1]},
                            {own[0], kBlack, own[1], kBlack}));
  EXPECT_TRUE(testsupport::waitUntilByClock(
      15000,
      [&] {
        return session.probeRun({"plasma", "save", files / "after"}).status == 0 &&
               testsupport::readFile(files / "after") == testsupport::readFile(files / "before");
      }))
      << "before:\n"
      << testsupport::readFile(files / "before") << "after:\n"
      << testsupport::readFile(files / "after");
}

}  // namespace
}  // namespace shelltest
