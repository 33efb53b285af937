// The real program against a display of the test's own: where each mode puts the
// image, the root properties, and what bad input gets.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

// The screen is 8:5; the images are 2:1 and 4:3, so every mode shows its own geometry.
constexpr int kScreenWidth = 320, kScreenHeight = 200;

struct Sample {
  int x, y;
  Rgb colour;
};

struct PlacementCase {
  const char* name;
  const char* mode;
  int imageWidth, imageHeight;
  int screenWidth, screenHeight;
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

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, RootShowsTheImageWhereTheModePutsIt) {
  const PlacementCase& c = GetParam();
  Home home;
  testsupport::VirtualDisplay display(c.screenWidth, c.screenHeight, c.depth);
  writeQuadrants(home / "image.ppm", c.imageWidth, c.imageHeight);
  home.setList({std::string(c.mode) + " : " + (home / "image.ppm")});

  const Outcome run = runMarvot({"any"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  const unsigned long pixmap = rootPixmap("_XROOTPMAP_ID");
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(rootPixmap("ESETROOT_PMAP_ID"), pixmap);
  for (const Sample& s : c.samples) {
    EXPECT_EQ(pixelAt(s.x, s.y), s.colour) << "root at " << describe(s);
    EXPECT_EQ(pixelAt(s.x, s.y, pixmap), s.colour) << "pixmap at " << describe(s);
  }
}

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
  EXPECT_EQ(pixelAt(160, 5), kBlack);
  EXPECT_EQ(pixelAt(80, 60), kRed);
  EXPECT_EQ(pixelAt(240, 140), kWhite);
}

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
  EXPECT_EQ(pixelAt(45, 15), kBlack);
}

TEST(Placement, SwitchedOffDoesNothing) {
  const std::vector<const char*> settings = {"Run=off\n", "Color=blue\n", "Run=ON\n", nullptr};
  for (const char* conf : settings) {
    Home home;
    testsupport::VirtualDisplay display(kScreenWidth, kScreenHeight);
    writeQuadrants(home / "image.ppm", 40, 20);
    home.setList({"Tile : " + (home / "image.ppm")});
    if (conf)
      testsupport::writeFile(home / ".desktop.conf", conf);
    else
      std::remove((home / ".desktop.conf").c_str());
    const Outcome run = runMarvot();
    EXPECT_EQ(run.status, 0) << (conf ? conf : "no file");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), 0u);
    EXPECT_TRUE(watchers().empty());
  }
}

struct BadInput {
  const char* name;
  std::vector<std::string> entries;  // "$H" stands for the home folder; none: no list file
  bool listFile;
  bool display;
  const char* message;  // what the one line says after "marvot: "
};

const BadInput kBadInputs[] = {
    {"NoDisplay", {"Tile : $H/image.ppm"}, true, false, "cannot open display"},
    {"MissingImage",
     {"Tile : $H/missing.png"},
     true,
     true,
     "cannot read image $H/missing.png: No such file or directory"},
    {"UnreadableImage",
     {"Tile : $H/garbage.png"},
     true,
     true,
     "cannot read image $H/garbage.png: not an image in a known format"},
    {"FolderAsImage", {"Tile : $H"}, true, true, "cannot read image $H: "},
    {"EmptyList", {}, true, true, "no wallpaper entries in $H/.brisvel/brisvel.lst"},
    {"NoListFile",
     {},
     false,
     true,
     "cannot read $H/.brisvel/brisvel.lst: No such file or directory"},
    {"EntryWithoutImage", {"Tile:$H/image.ppm"}, true, true, "entry 1 of "},
};

std::string withHome(std::string text, const std::string& home) {
  for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
  return text;
}

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, OneLineOnStandardErrorAndFailureStatus) {
  const BadInput& c = GetParam();
  Home home;
  writeQuadrants(home / "image.ppm", 40, 20);
  testsupport::writeFile(home / "garbage.png", "this is no image\n");
  std::vector<std::string> entries;
  for (const auto& entry : c.entries) entries.push_back(withHome(entry, home.path()));
  if (c.listFile) home.setList(entries);
  std::unique_ptr<testsupport::VirtualDisplay> display;
  std::unique_ptr<testsupport::ScopedEnv> noDisplay;
  if (c.display)
    display = std::make_unique<testsupport::VirtualDisplay>(kScreenWidth, kScreenHeight);
  else
    noDisplay = std::make_unique<testsupport::ScopedEnv>("DISPLAY", nullptr);

  const Outcome run = runMarvot({"any"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_EQ(run.output.rfind("marvot: " + withHome(c.message, home.path()), 0), 0u) << run.output;
  if (c.display) {
    EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Service, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
