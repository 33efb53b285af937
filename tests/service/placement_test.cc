// The real program against a display of the test's own: where each mode puts the
// image, the root properties, and what bad input gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

// The screen is 8:5; the images are 2:1 and 4:3, so every mode shows its own geometry.
constexpr int kScreenWidth = 320, kScreenHeight = 200;

// A point in pixels from the screen's top-left corner, and the colour expected there with red in
// the high byte, as pixelAt returns it.
struct Sample {
  int x, y;
  Rgb colour;
};

// One row of the table below: an image of one size, shown in one mode on a screen of its own size
// and depth.
struct PlacementCase {
  const char* name;
  const char* mode;
  int imageWidth, imageHeight;
  int screenWidth, screenHeight;
  // In the scaled rows the coloured points lie at least 40 pixels from the seams between
  // quadrants, where smooth scaling may mix two colours. Unscaled rows go right up to them, such
  // as (161, 101) beside the seam at (160, 100).
  std::vector<Sample> samples;
  int depth = 24;
};

std::string describe(const Sample& s) {
  return "(" + std::to_string(s.x) + "," + std::to_string(s.y) + ")";
}

// The images are red, green, blue and white quadrants (top-left, top-right,
// bottom-left, bottom-right), so every sample also proves the orientation.
// clang-format off
const PlacementCase kPlacements[] = {
    // 40×20 scaled ×8 to 320×160, black bars of 20 rows above and below.
    {"Scale", "Scale", 40, 20, kScreenWidth, kScreenHeight,
     {{160, 5, kBlack}, {160, 194, kBlack}, {80, 60, kRed}, {240, 60, kGreen},
      {80, 140, kBlue}, {240, 140, kWhite}, {2, 22, kRed}, {317, 177, kWhite}}},
    // 20×40 scaled ×5 to 100×200, black bars of 110 columns left and right.
    {"ScaleTall", "Scale", 20, 40, kScreenWidth, kScreenHeight,
     {{105, 100, kBlack}, {215, 100, kBlack}, {112, 2, kRed}, {207, 2, kGreen},
      {112, 197, kBlue}, {207, 197, kWhite}}},
    {"Stretch", "Stretch", 40, 20, kScreenWidth, kScreenHeight,
     {{2, 2, kRed}, {317, 2, kGreen}, {2, 197, kBlue}, {317, 197, kWhite}, {80, 50, kRed},
      {240, 150, kWhite}}},
    // A screen drawn in several strips: the lower half must come from the image's lower half.
    {"StretchLarge", "Stretch", 40, 20, 1600, 1000,
     {{2, 2, kRed}, {1597, 2, kGreen}, {2, 440, kRed}, {2, 560, kBlue}, {1200, 700, kWhite},
      {2, 997, kBlue}, {1597, 997, kWhite}}},
    // A 16-bit screen: 5, 6 and 5 bits per channel at their own places.
    {"Stretch16Bit", "Stretch", 40, 20, kScreenWidth, kScreenHeight,
     {{2, 2, kRed}, {317, 2, kGreen}, {2, 197, kBlue}, {317, 197, kWhite}}, 16},
    // 40×20 at (140, 90), black around it.
    {"CenterSmall", "Center", 40, 20, kScreenWidth, kScreenHeight,
     {{145, 95, kRed}, {175, 95, kGreen}, {145, 105, kBlue}, {175, 105, kWhite},
      {137, 100, kBlack}, {183, 100, kBlack}, {160, 87, kBlack}, {160, 112, kBlack},
      {5, 5, kBlack}}},
    // 400×300 at (-40, -50): its middle 320×200 is shown.
    {"CenterLarge", "Center", 400, 300, kScreenWidth, kScreenHeight,
     {{0, 0, kRed}, {319, 0, kGreen}, {0, 199, kBlue}, {319, 199, kWhite}, {158, 98, kRed},
      {161, 101, kWhite}}},
    {"Tile", "Tile", 40, 20, kScreenWidth, kScreenHeight,
     {{5, 5, kRed}, {25, 5, kGreen}, {5, 15, kBlue}, {25, 15, kWhite}, {45, 25, kRed},
      {305, 185, kGreen}, {315, 195, kWhite}}},
};
// clang-format on

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// The fixture only carries the parameter. The table's cases run under the suite name
// Modes/Placement, so the plain TESTs below can use the name Placement without sharing this class.
class Placement : public ::testing::TestWithParam<PlacementCase> {};

// The root and the pixmap named by its properties are sampled separately: a root painted correctly
// could still name a pixmap with other content, which other programs would then read.
TEST_P(Placement, RootShowsTheImageWhereTheModePutsIt) {
  const PlacementCase& c = GetParam();
  Home home;
  testsupport::VirtualDisplay display(c.screenWidth, c.screenHeight, c.depth);
  writeQuadrants(home / "image.ppm", c.imageWidth, c.imageHeight);
  // The spaces around the colon belong to the entry's form; the EntryWithoutImage case below
  // leaves them out and is refused.
  home.setList({std::string(c.mode) + " : " + (home / "image.ppm")});

  const Outcome run = runMarvot({"any"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  // rootPixmap gives 0 for a missing property, and pixelAt takes 0 to mean the root. The assertion
  // must therefore stop the test here, or the pixmap samples would just read the root a second
  // time and pass.
  const unsigned long pixmap = rootPixmap("_XROOTPMAP_ID");
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(rootPixmap("ESETROOT_PMAP_ID"), pixmap);
  for (const Sample& s : c.samples) {
    EXPECT_EQ(pixelAt(s.x, s.y), s.colour) << "root at " << describe(s);
    EXPECT_EQ(pixelAt(s.x, s.y, pixmap), s.colour) << "pixmap at " << describe(s);
  }
}

// The row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, Placement, ::testing::ValuesIn(kPlacements),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Placement, UnknownModeWarnsAndScales) {
  Home home;
  testsupport::VirtualDisplay display(kScreenWidth, kScreenHeight);
  writeQuadrants(home / "image.ppm", 40, 20);
  home.setList({"Fit : " + (home / "image.ppm")});
  const Outcome run = runMarvot({"any"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "marvot: warning: unknown mode \"Fit\" in entry 1, shown as Scale\n");
  // Together the samples single out Scale: Stretch and Tile would both put red or green at (160,
  // 5), and Center would leave (80, 60) black.
  EXPECT_EQ(pixelAt(160, 5), kBlack);
  EXPECT_EQ(pixelAt(80, 60), kRed);
  EXPECT_EQ(pixelAt(240, 140), kWhite);
}

// The hidden half is white under its zero alpha, so a renderer that merely dropped the alpha
// channel would show white instead of black.
TEST(Placement, TransparentPartsShowBlack) {
  Home home;
  testsupport::VirtualDisplay display(kScreenWidth, kScreenHeight);
  // Left half: white but fully transparent; right half: opaque green.
  writePng(home / "alpha.png", 40, 20,
           [](int x, int) { return x < 20 ? 0xffffff00u : 0x00ff00ffu; });
  home.setList({"Tile : " + (home / "alpha.png")});
  ASSERT_EQ(runMarvot({"any"}).status, 0);
  EXPECT_EQ(pixelAt(5, 5), kBlack);
  EXPECT_EQ(pixelAt(25, 5), kGreen);
  // In the second tile, 45 - 40 = 5 is again in the transparent half, so black must come back with
  // each repeat.
  EXPECT_EQ(pixelAt(45, 15), kBlack);
}

TEST(Placement, SwitchedOffDoesNothing) {
  // Switched off, no Run line at all, a value in the wrong case, and no settings file (null). All
  // four must leave the display untouched.
  const std::vector<const char*> settings = {"Run=off\n", "Color=blue\n", "Run=ON\n", nullptr};
  for (const char* conf : settings) {
    // A new home and display for each setting, so that a property or watcher left by one cannot be
    // taken for the result of the next.
    Home home;
    testsupport::VirtualDisplay display(kScreenWidth, kScreenHeight);
    writeQuadrants(home / "image.ppm", 40, 20);
    home.setList({"Tile : " + (home / "image.ppm")});
    if (conf)
      testsupport::writeFile(home / ".desktop.conf", conf);
    else
      std::remove((home / ".desktop.conf").c_str());
    // Run without an argument, as the screen tests do to get a running watcher, so that finding no
    // watcher afterwards tells something.
    const Outcome run = runMarvot();
    EXPECT_EQ(run.status, 0) << (conf ? conf : "no file");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), 0u);
    EXPECT_TRUE(watchers().empty());
  }
}

// Puts the home's path in place of each "$H": with /tmp/h, "Tile : $H/image.ppm" becomes "Tile :
// /tmp/h/image.ppm". The search starts over after each replacement, so the path itself must not
// contain "$H", or the loop would never end.
std::string withHome(std::string text, const std::string& home) {
  for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
  return text;
}

// kBlack means a wallpaper was set and is black at the sampled point; kNothing means the root
// property was never set.
enum class Shows { kImage, kBlack, kNothing };

// One way to spoil a good home, and what the program must then return, print and show. A null
// setup leaves the home as it is.
struct BadInput {
  const char* name;
  // Changes a home whose list holds one good entry, "Tile : $H/image.ppm" (red at 5, 5).
  std::function<void(Home&)> setup;
  int status;
  // Compared as a prefix, so a row may stop where the text begins to vary, as "entry 1 of " does.
  // "$H" is replaced here too.
  const char* message;  // what the one line says after "marvot: "; null: nothing is said
  Shows shows;
  bool display = true;
};

// Lets the table name files in a home that does not exist until the test runs; the paths are
// filled in when the setup is called.
void setList(Home& home, const std::vector<std::string>& entries) {
  std::vector<std::string> withPaths;
  for (const auto& entry : entries) withPaths.push_back(withHome(entry, home.path()));
  home.setList(withPaths);
}

// The old file has to go first: mkfifo, symlink and mkdir all fail on a path that exists, and the
// good file would stay in place.
void replaceWith(const std::string& path, const std::function<void(const std::string&)>& make) {
  std::remove(path.c_str());
  make(path);
}

// 1,048,576 letters without a line break, used as a file name far beyond what the system accepts
// and as a settings value to be read past.
const std::string kMegabyte(1 << 20, 'a');

// clang-format off
const BadInput kBadInputs[] = {
    {"NoDisplay", nullptr, 1, "cannot open display", Shows::kNothing, false},
    {"MissingImage", [](Home& h) { setList(h, {"Tile : $H/missing.png"}); }, 1,
     "cannot read image $H/missing.png: No such file or directory", Shows::kBlack},
    {"UnreadableImage", [](Home& h) { setList(h, {"Tile : $H/garbage.png"}); }, 1,
     "cannot read image $H/garbage.png: not an image in a known format", Shows::kBlack},
    {"FolderAsImage", [](Home& h) { setList(h, {"Tile : $H"}); }, 1, "cannot read image $H: ",
     Shows::kBlack},
    {"EmptyList", [](Home& h) { setList(h, {}); }, 1,
     "no wallpaper entries in $H/.brisvel/brisvel.lst", Shows::kBlack},
    {"NoListFile", [](Home& h) { std::remove((h / ".brisvel/brisvel.lst").c_str()); }, 1,
     "cannot read $H/.brisvel/brisvel.lst: No such file or directory", Shows::kBlack},
    {"EntryWithoutImage", [](Home& h) { setList(h, {"Tile:$H/image.ppm"}); }, 1, "entry 1 of ",
     Shows::kBlack},
    {"FifoAsList",
     [](Home& h) {
       // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
       // plain open would hang the run.
       replaceWith(h / ".brisvel/brisvel.lst", [](const std::string& p) { mkfifo(p.c_str(), 0600); });
     },
     1, "cannot read $H/.brisvel/brisvel.lst: Not a regular file", Shows::kBlack},
    {"DeviceAsList",
     [](Home& h) {
       // Reading /dev/zero never reaches an end, so the type has to be checked on what the link
       // points to before the content is read.
       replaceWith(h / ".brisvel/brisvel.lst",
                   [](const std::string& p) { (void)symlink("/dev/zero", p.c_str()); });
     },
     1, "cannot read $H/.brisvel/brisvel.lst: Not a regular file", Shows::kBlack},
    {"FolderAsList",
     [](Home& h) {
       // A folder can be opened for reading and fails only at the first read, so a successful open
       // does not prove there is a list.
       replaceWith(h / ".brisvel/brisvel.lst", [](const std::string& p) { mkdir(p.c_str(), 0700); });
     },
     1, "cannot read $H/.brisvel/brisvel.lst: Not a regular file", Shows::kBlack},
    {"MegabyteLineInList", [](Home& h) { setList(h, {"Tile : $H/" + kMegabyte}); }, 1,
     "cannot read image $H/aaaa", Shows::kBlack},
    {"RelativeImageIsInHome", [](Home& h) { setList(h, {"Tile : image.ppm"}); }, 0, nullptr,
     Shows::kImage},
    // Nothing in the settings runs: no file appears, nothing waits, nothing is printed.
    {"SettingsHoldCommandsAndOutput",
     [](Home& h) {
       // Written as it stands, not through withHome, which would take the "$H" out of "$HOME".
       // Run=on sits between the commands and must still be found; the status stays 0 despite the
       // exit 3.
       testsupport::writeFile(h / ".desktop.conf",
                              "touch \"$HOME/ran\"\nsleep 20 &\nRun=on\necho hello\n"
                              "if then fi\nexit 3\n");
     },
     0, nullptr, Shows::kImage},
    {"SettingsQuotedAfterOthers",
     [](Home& h) { testsupport::writeFile(h / ".desktop.conf", "Run=off\nColor=blue\nRun='on'\n"); },
     0, nullptr, Shows::kImage},
    {"MegabyteLineInSettings",
     [](Home& h) { testsupport::writeFile(h / ".desktop.conf", "X=" + kMegabyte + "\nRun=on\n"); },
     0, nullptr, Shows::kImage},
    // Only a header, claiming 65000 × 65000: Stretch and Scale, which would decode it at
    // 1/8, are refused like Center and Tile.
    {"HugeJpegInScale", [](Home& h) { setList(h, {"Scale : $H/huge.jpg"}); }, 1,
     "cannot read image $H/huge.jpg: 65000x65000 pixels is too large", Shows::kBlack},
    {"HugeJpegInStretch", [](Home& h) { setList(h, {"Stretch : $H/huge.jpg"}); }, 1,
     "cannot read image $H/huge.jpg: 65000x65000 pixels is too large", Shows::kBlack},
    {"HugeJpegInCenter", [](Home& h) { setList(h, {"Center : $H/huge.jpg"}); }, 1,
     "cannot read image $H/huge.jpg: 65000x65000 pixels is too large", Shows::kBlack},
    {"HugeJpegInTile", [](Home& h) { setList(h, {"Tile : $H/huge.jpg"}); }, 1,
     "cannot read image $H/huge.jpg: 65000x65000 pixels is too large", Shows::kBlack},
    {"FifoAsSettings",
     [](Home& h) {
       // Unlike a bad list, unreadable settings are no failure: the status is 0 and no wallpaper
       // is set, though the one message is still due.
       replaceWith(h / ".desktop.conf", [](const std::string& p) { mkfifo(p.c_str(), 0600); });
     },
     0, "cannot read $H/.desktop.conf: Not a regular file", Shows::kNothing},
};
// clang-format on

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Each case starts from the same good home, which its setup then changes, so the expected message
// can only come from that one change.
TEST_P(BadInputs, EachGetsItsOneMessageAndNothingHangs) {
  const BadInput& c = GetParam();
  Home home;
  writeQuadrants(home / "image.ppm", 40, 20);
  testsupport::writeFile(home / "garbage.png", "this is no image\n");
  // A real JPEG of 16 × 16 whose header is then made to claim 65000 × 65000. At 3 bytes per pixel
  // that would be about 12.7 GB, so the refusal has to come from the claimed size, before
  // decoding.
  saveQuadrants(home / "huge.jpg", "jpeg", 16, 16);
  claimJpegSize(home / "huge.jpg", 65000, 65000);
  home.setList({"Tile : " + (home / "image.ppm")});
  if (c.setup) c.setup(home);
  // Both are declared out here because the one that gets made must last until the end of the test;
  // made inside the if, it would be gone before the program starts.
  std::unique_ptr<testsupport::VirtualDisplay> display;
  std::unique_ptr<testsupport::ScopedEnv> noDisplay;
  if (c.display)
    display = std::make_unique<testsupport::VirtualDisplay>(kScreenWidth, kScreenHeight);
  else
    noDisplay = std::make_unique<testsupport::ScopedEnv>("DISPLAY", nullptr);

  const Outcome run = runMarvot({"any"});
  EXPECT_EQ(run.status, c.status) << run.output;
  if (c.message) {
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    // rfind with position 0 can only match at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(run.output.rfind("marvot: " + withHome(c.message, home.path()), 0), 0u) << run.output;
    EXPECT_LE(run.output.size(), 500u) << "one line of bounded length";
  } else {
    EXPECT_EQ(run.output, "");
  }
  // The file that the touch command in SettingsHoldCommandsAndOutput would create if the settings
  // were run as a script.
  EXPECT_FALSE(testsupport::exists(home / "ran"));
  // The checks below open the display and throw if there is none.
  if (!c.display) return;
  // The property, not a pixel, decides between no wallpaper and a black one, since a bare root may
  // be black as well.
  if (c.shows == Shows::kNothing) {
    EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), 0u);
  } else {
    EXPECT_NE(rootPixmap("_XROOTPMAP_ID"), 0u);
    EXPECT_EQ(pixelAt(5, 5), c.shows == Shows::kImage ? kRed : kBlack);
  }
}

INSTANTIATE_TEST_SUITE_P(Service, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

// A file cut in half: its top is shown, the desktop counts as shown, and one line says
// which file was short. A JPEG in Stretch at twice the screen's size is decoded straight
// into the root's picture.
TEST(Placement, AnImageCutShortShowsItsTopWithOneWarning) {
  const struct {
    const char* type;
    const char* mode;
    int width, height;
  } cases[] = {{"jpeg", "Tile", 64, 64}, {"jpeg", "Stretch", 640, 400}, {"png", "Tile", 64, 64}};
  for (const auto& c : cases) {
    Home home;
    testsupport::VirtualDisplay display(kScreenWidth, kScreenHeight);
    const std::string path = home / (std::string("cut.") + c.type);
    saveQuadrants(path, c.type, c.width, c.height);
    cutImageData(path, 0.5);
    home.setList({std::string(c.mode) + " : " + path});
    const Outcome run = runMarvot({"any"});
    const std::string what = std::string(c.type) + " in " + c.mode;
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_EQ(run.output,
              "marvot: warning: image " + path + " ends early, shown as far as it was read\n");
    // JPEG does not keep colours exactly, hence the tolerance of 24. Row 5 lies near the top, in
    // the part that survives the cut.
    EXPECT_TRUE(near(pixelAt(5, 5), kRed, 24)) << what;
    EXPECT_TRUE(near(pixelAt(kScreenWidth - 5, 5), kGreen, 24)) << what;  // 315 % 64 is 59
    // The rows the file lacks are black where nothing was decoded.
    if (std::string(c.type) == "png") {
      // In a whole image (5, 60) is in the blue quadrant, near the end of the tile's 64 rows, so
      // black shows that the missing rows were cleared.
      EXPECT_EQ(pixelAt(5, 60), kBlack);
    }
  }
}

}  // namespace
