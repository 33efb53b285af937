// The real marvot on a headless sway: each output's own workspace, outputs that come and
// go, every mode pixel for pixel, files changed under it, and the watcher's life.
#include <gtest/gtest.h>
#include <signal.h>

#include "service/core/geometry.h"
#include "service/core/wallpaper.h"
#include "tests/support/headless_sway.h"
#include "tests/support/virtual_display.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessSway;
using testsupport::waitUntil;

// Entries 0, 1 and 2: red, green and blue.
void threeColours(const HeadlessSway& sway) {
  writeSolid(sway, "red.ppm", 32, 32, kRed);
  writeSolid(sway, "green.ppm", 32, 32, kGreen);
  writeSolid(sway, "blue.ppm", 32, 32, kBlue);
  setList(sway, {"Stretch : red.ppm", "Stretch : green.ppm", "Stretch : blue.ppm"});
}

TEST(SwayTest, EachOutputShowsItsOwnWorkspaceAfterSwitchesOnEach) {
  HeadlessSway sway;
  threeColours(sway);
  const std::string second = sway.addOutput(800, 600);
  sway.showWorkspace(second, "2");
  sway.showWorkspace("HEADLESS-1", "1");
  const Outcome outcome = runMarvot(sway);
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(middle(sway, "HEADLESS-1"), kRed);
  EXPECT_EQ(middle(sway, second), kGreen);
  // Workspace 5 is desktop 4, entry 4 modulo 3.
  const struct {
    std::string output, workspace;
    Rgb first, other;
  } steps[] = {
      {second, "3", kRed, kBlue},
      {"HEADLESS-1", "5", kGreen, kBlue},
      {second, "4", kGreen, kRed},
      {"HEADLESS-1", "2", kGreen, kRed},
  };
  for (const auto& step : steps) {
    sway.showWorkspace(step.output, step.workspace);
    EXPECT_TRUE(shows(sway, "HEADLESS-1", step.first)) << step.output << " " << step.workspace;
    EXPECT_TRUE(shows(sway, second, step.other)) << step.output << " " << step.workspace;
  }
}

// With no budget only the pictures on screen are kept: each switch renders its own, and
// giving up the one just replaced never takes a picture off an output.
TEST(SwayTest, WithoutACacheEverySwitchStillShowsItsPicture) {
  HeadlessSway sway;
  threeColours(sway);
  writeHomeFile(sway, ".desktop.conf", "Run=on\nCacheMiB=0\n");
  const std::string second = sway.addOutput(640, 480);
  sway.showWorkspace(second, "2");
  sway.showWorkspace("HEADLESS-1", "1");
  ASSERT_EQ(runMarvot(sway).status, 0);
  const struct {
    std::string output, workspace;
    Rgb first, other;
  } steps[] = {
      {"HEADLESS-1", "3", kBlue, kGreen}, {second, "4", kBlue, kRed},
      {"HEADLESS-1", "2", kGreen, kRed},  {second, "3", kGreen, kBlue},
      {"HEADLESS-1", "1", kRed, kBlue},
  };
  for (const auto& step : steps) {
    sway.showWorkspace(step.output, step.workspace);
    EXPECT_TRUE(shows(sway, "HEADLESS-1", step.first)) << step.output << " " << step.workspace;
    EXPECT_TRUE(shows(sway, second, step.other)) << step.output << " " << step.workspace;
  }
}

TEST(SwayTest, OutputsAddedAndRemovedAreFollowed) {
  HeadlessSway sway;
  threeColours(sway);
  ASSERT_EQ(runMarvot(sway).status, 0);
  ASSERT_EQ(middle(sway, "HEADLESS-1"), kRed);
  // A new output shows a workspace of its own, the second one sway makes.
  const std::string second = sway.addOutput(640, 480);
  EXPECT_TRUE(shows(sway, second, kGreen));
  sway.message({"output", second, "disable"});
  sway.showWorkspace("HEADLESS-1", "3");
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kBlue));
  sway.message({"output", second, "enable"});
  sway.showWorkspace(second, "1");
  EXPECT_TRUE(shows(sway, second, kRed));
  EXPECT_EQ(sway.processes("marvot").size(), 1u);
}

// What the X11 backend renders for a screen of that size with one monitor on it.
std::vector<Rgb> expectedPixels(const std::string& image, marvot::Mode mode, int width,
                                int height) {
  marvot::Choice choice;
  choice.mode = mode;
  choice.image = image;
  marvot::Geometry geometry;
  geometry.width = width;
  geometry.height = height;
  geometry.monitors = {marvot::Rect{0, 0, width, height}};
  std::vector<std::string> messages;
  const marvot::PixbufPtr wallpaper = marvot::renderChoice(&choice, geometry, messages);
  std::vector<Rgb> pixels;
  const int stride = gdk_pixbuf_get_rowstride(wallpaper.get());
  const guchar* data = gdk_pixbuf_read_pixels(wallpaper.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar* p = data + y * stride + x * 3;
      pixels.push_back(static_cast<Rgb>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
  return pixels;
}

// Red, green, blue and white quadrants, smaller than the output and of other proportions.
void writeQuadrants(const HeadlessSway& sway, const std::string& name, int width, int height) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb colour =
          y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
      data += static_cast<char>(colour >> 16);
      data += static_cast<char>(colour >> 8 & 0xff);
      data += static_cast<char>(colour & 0xff);
    }
  writeHomeFile(sway, name, data);
}

TEST(SwayTest, EveryModeFillsTheOutputAsOnX11) {
  HeadlessSway sway;
  writeQuadrants(sway, "quadrants.ppm", 300, 100);
  sway.setMode("HEADLESS-1", 640, 480);
  const struct {
    std::string word;
    marvot::Mode mode;
    int scale;
  } cases[] = {
      {"Scale", marvot::Mode::kScale, 1},   {"Stretch", marvot::Mode::kStretch, 1},
      {"Center", marvot::Mode::kCenter, 1}, {"Tile", marvot::Mode::kTile, 1},
      {"Scale", marvot::Mode::kScale, 2},
  };
  for (const auto& c : cases) {
    sway.message({"output", "HEADLESS-1", "scale", std::to_string(c.scale)});
    setList(sway, {c.word + " : quadrants.ppm"});
    ASSERT_EQ(runMarvot(sway).status, 0) << c.word;
    const testsupport::Screenshot shot = testsupport::capture(sway, "HEADLESS-1");
    // The buffer has the output's physical pixels whatever its scale.
    ASSERT_EQ(shot.width, 640) << c.word << " at scale " << c.scale;
    ASSERT_EQ(shot.height, 480);
    EXPECT_TRUE(shot.pixels == expectedPixels(sway / "quadrants.ppm", c.mode, 640, 480))
        << c.word << " at scale " << c.scale;
  }
}

TEST(SwayTest, AModeOrScaleChangeIsFollowed) {
  HeadlessSway sway;
  writeQuadrants(sway, "quadrants.ppm", 300, 100);
  setList(sway, {"Stretch : quadrants.ppm"});
  ASSERT_EQ(runMarvot(sway).status, 0);
  sway.setMode("HEADLESS-1", 800, 600);
  const std::vector<Rgb> expected =
      expectedPixels(sway / "quadrants.ppm", marvot::Mode::kStretch, 800, 600);
  const auto shown = [&] { return testsupport::capture(sway, "HEADLESS-1").pixels == expected; };
  EXPECT_TRUE(waitUntil(5000, shown));
  // At scale 2 the same physical pixels: a buffer left at scale 1 would show its top-left
  // quarter, twice as large.
  sway.message({"output", "HEADLESS-1", "scale", "2"});
  EXPECT_TRUE(waitUntil(5000, shown));
}

// At a fractional scale the buffer has the output's own pixels, shown through a viewport,
// as the X11 backend renders a screen of that size; an integer scale's buffer would be
// resampled by the compositor. Each mode divides by its scale, so the logical size is
// whole; the watcher follows each change, and back to a whole scale.
TEST(SwayTest, FractionalScalesShowTheOutputsOwnPixels) {
  HeadlessSway sway;
  writeQuadrants(sway, "quadrants.ppm", 300, 100);
  setList(sway, {"Stretch : quadrants.ppm"});
  // A quarter turn swaps the screen's sides: the mode's 640x480 shows as 480x640.
  const struct {
    const char* scale;
    int width, height;
    const char* transform;
  } cases[] = {{"1.25", 640, 480, "normal"},
               {"1.5", 600, 480, "normal"},
               {"1", 640, 480, "normal"},
               {"1.25", 800, 600, "normal"},
               {"1.25", 480, 640, "90"}};
  bool started = false;
  for (const auto& c : cases) {
    const bool turned = std::string(c.transform) == "90";
    sway.setMode("HEADLESS-1", turned ? c.height : c.width, turned ? c.width : c.height);
    sway.message({"output", "HEADLESS-1", "transform", c.transform});
    sway.message({"output", "HEADLESS-1", "scale", c.scale});
    if (!started) {
      ASSERT_EQ(runMarvot(sway).status, 0);
      started = true;
    }
    const std::vector<Rgb> expected =
        expectedPixels(sway / "quadrants.ppm", marvot::Mode::kStretch, c.width, c.height);
    testsupport::Screenshot shot;
    const bool exact = waitUntil(5000, [&] {
      shot = testsupport::capture(sway, "HEADLESS-1");
      return shot.pixels == expected;
    });
    EXPECT_TRUE(exact) << "scale " << c.scale << " on " << c.width << "x" << c.height << " ("
                       << c.transform << "): " << shot.width << "x" << shot.height << " captured";
  }
}

TEST(SwayTest, AListEditAndAnImageRewrittenInPlaceShowAtTheNextSwitch) {
  HeadlessSway sway;
  writeSolid(sway, "first.ppm", 32, 32, kRed);
  writeSolid(sway, "second.ppm", 32, 32, kGreen);
  setList(sway, {"Stretch : first.ppm", "Stretch : second.ppm"});
  ASSERT_EQ(runMarvot(sway).status, 0);
  sway.showWorkspace("HEADLESS-1", "2");
  ASSERT_TRUE(shows(sway, "HEADLESS-1", kGreen));
  // Both were rendered ahead; neither may come back stale.
  writeSolid(sway, "first.ppm", 32, 32, kYellow);
  sway.showWorkspace("HEADLESS-1", "1");
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kYellow));
  writeSolid(sway, "third.ppm", 32, 32, kBlue);
  setList(sway, {"Stretch : first.ppm", "Stretch : third.ppm"});
  sway.showWorkspace("HEADLESS-1", "2");
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kBlue));
}

TEST(SwayTest, NoOtherPictureThanTheOldOrTheNewOverAHundredSwitches) {
  HeadlessSway sway;
  threeColours(sway);
  const std::string second = sway.addOutput(640, 480);
  sway.showWorkspace(second, "2");
  sway.showWorkspace("HEADLESS-1", "1");
  ASSERT_EQ(runMarvot(sway).status, 0);
  const Rgb colours[] = {kRed, kGreen, kBlue};
  Rgb shown = kRed;
  for (int i = 1; i <= 100; ++i) {
    // Workspaces 1 and 3 on the first output, 2 stays on the second.
    const int workspace = i % 2 == 0 ? 1 : 3;
    const Rgb wanted = colours[workspace - 1];
    sway.showWorkspace("HEADLESS-1", std::to_string(workspace));
    const Rgb seen = middle(sway, "HEADLESS-1");
    ASSERT_TRUE(seen == shown || seen == wanted) << "switch " << i << ": " << std::hex << seen;
    ASSERT_TRUE(shows(sway, "HEADLESS-1", wanted)) << "switch " << i;
    shown = wanted;
  }
  EXPECT_EQ(middle(sway, second), kGreen);
}

// As on X11: an image that cannot be read shows black, and the marvot that asked says why,
// once, and fails; a second one asking again says it again.
TEST(SwayTest, AnUnreadableImageIsBlackAndSaidByTheStarter) {
  HeadlessSway sway;
  setList(sway, {"Scale : missing.ppm"});
  for (int run = 0; run < 2; ++run) {
    const Outcome outcome = runMarvot(sway);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "marvot: cannot read image " + (sway / "missing.ppm") +
                                  ": No such file or directory\n");
  }
  EXPECT_EQ(middle(sway, "HEADLESS-1"), 0x000000u);
}

TEST(SwayTest, ASecondMarvotFindsTheFirstWatcher) {
  HeadlessSway sway;
  threeColours(sway);
  // Two started at once, as a login and the editor may: one watcher between them.
  testsupport::Launch launch;
  launch.argv = sway.asUser({MARVOT_PROGRAM});
  testsupport::Child one(launch), two(launch);
  EXPECT_EQ(one.waitForExit(30000), 0);
  EXPECT_EQ(two.waitForExit(30000), 0);
  EXPECT_EQ(middle(sway, "HEADLESS-1"), kRed);
  const std::vector<pid_t> first = sway.processes("marvot");
  ASSERT_EQ(first.size(), 1u);
  const Outcome again = runMarvot(sway);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(sway.processes("marvot"), first);
}

TEST(SwayTest, AWatcherEndsWithTheCompositor) {
  HeadlessSway sway;
  threeColours(sway);
  ASSERT_EQ(runMarvot(sway).status, 0);
  ASSERT_EQ(sway.processes("marvot").size(), 1u);
  sway.stop();
  EXPECT_TRUE(waitUntil(5000, [&] { return sway.processes("marvot").empty(); }));
}

TEST(SwayTest, RunOffEndsTheWatcherAtTheNextSwitch) {
  HeadlessSway sway;
  threeColours(sway);
  ASSERT_EQ(runMarvot(sway).status, 0);
  writeHomeFile(sway, ".desktop.conf", "Run=off\n");
  sway.showWorkspace("HEADLESS-1", "2");
  EXPECT_TRUE(waitUntil(5000, [&] { return sway.processes("marvot").empty(); }));
}

}  // namespace
}  // namespace waylandtest
