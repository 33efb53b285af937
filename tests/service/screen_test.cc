// Each monitor gets the wallpaper fitted to it: the renderer over plain geometry, then the
// real program on a real X server with monitors of unequal widths, whose screen changes
// under the running watcher, and on Xinerama.
// clang-format off
#include <gtest/gtest.h>  // before Xlib, whose None macro would break it
// clang-format on
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "service/core/render.h"
#include "service/x11/monitors.h"
#include "tests/service/service_support.h"
#include "tests/support/real_display.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

struct Sample {
  int x, y;
  Rgb colour;
};

std::string describe(const Sample& s) {
  return "(" + std::to_string(s.x) + "," + std::to_string(s.y) + ")";
}

// Red, green, blue and white quadrants, as writeQuadrants makes them.
marvot::PixbufPtr quadrants(int width, int height) {
  marvot::PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const Rgb c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      for (int i = 0; i < 3; ++i) pixels[y * stride + x * 3 + i] = (c >> (16 - 8 * i)) & 0xff;
    }
  return image;
}

Rgb pixelOf(const GdkPixbuf* image, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * 3;
  return static_cast<Rgb>(p[0]) << 16 | p[1] << 8 | p[2];
}

// A 600 × 200 screen: monitor A at the left, 400 × 200; monitor B, 150 × 100, at x 410, so
// tiles laid from the screen's corner would fall 10 pixels off its own.
const marvot::Geometry kTwoMonitors = {600, 200, {{0, 0, 400, 200}, {410, 0, 150, 100}}};

struct RenderCase {
  const char* mode;
  std::vector<Sample> samples;
};

// clang-format off
const RenderCase kRenders[] = {
    // A: 40×20 ×10, exactly. B: ×3.75 to 150×75, bars of 12 rows above and below.
    {"Scale", {{100, 50, kRed}, {300, 150, kWhite}, {415, 5, kBlack}, {415, 20, kRed},
               {555, 80, kWhite}, {480, 95, kBlack}}},
    {"Stretch", {{5, 5, kRed}, {395, 195, kWhite}, {412, 2, kRed}, {558, 98, kWhite}}},
    // B: 40×20 at (465, 40).
    {"Center", {{185, 95, kRed}, {215, 105, kWhite}, {470, 45, kRed}, {500, 55, kWhite},
                {412, 50, kBlack}, {480, 30, kBlack}}},
    // B's first tile starts at x 410: at 425 it is still red, as at 5 on A.
    {"Tile", {{5, 5, kRed}, {25, 5, kGreen}, {5, 15, kBlue}, {425, 5, kRed}, {435, 5, kGreen},
              {425, 15, kBlue}}},
};
// clang-format on

TEST(Render, EachMonitorInItsModeBlackBetween) {
  const marvot::PixbufPtr image = quadrants(40, 20);
  for (const RenderCase& c : kRenders) {
    marvot::Mode mode;
    ASSERT_TRUE(marvot::modeFromWord(c.mode, mode));
    std::string error;
    const marvot::PixbufPtr wallpaper =
        marvot::renderWallpaper(image.get(), mode, kTwoMonitors, error);
    ASSERT_TRUE(wallpaper) << error;
    ASSERT_EQ(gdk_pixbuf_get_width(wallpaper.get()), 600);
    ASSERT_EQ(gdk_pixbuf_get_height(wallpaper.get()), 200);
    std::vector<Sample> samples = c.samples;
    // Where no monitor is: right of B, below B, between A and B.
    samples.insert(samples.end(), {{580, 50, kBlack}, {480, 150, kBlack}, {405, 50, kBlack}});
    for (const Sample& s : samples)
      EXPECT_EQ(pixelOf(wallpaper.get(), s.x, s.y), s.colour) << c.mode << " at " << describe(s);
  }
}

TEST(Render, NoImageIsAllBlack) {
  std::string error;
  const marvot::PixbufPtr wallpaper =
      marvot::renderWallpaper(nullptr, marvot::Mode::kTile, kTwoMonitors, error);
  ASSERT_TRUE(wallpaper);
  for (const Sample& s : {Sample{5, 5, kBlack}, Sample{450, 50, kBlack}})
    EXPECT_EQ(pixelOf(wallpaper.get(), s.x, s.y), s.colour);
}

TEST(Monitors, CutToTheScreenOrTheWholeScreen) {
  const struct {
    std::vector<marvot::Rect> monitors;
    std::vector<marvot::Rect> fitted;
  } cases[] = {
      {{}, {{0, 0, 640, 400}}},
      {{{0, 0, 400, 400}, {400, 0, 240, 400}}, {{0, 0, 400, 400}, {400, 0, 240, 400}}},
      {{{-10, -10, 100, 100}, {600, 300, 100, 200}}, {{0, 0, 90, 90}, {600, 300, 40, 100}}},
      {{{700, 0, 100, 100}, {0, 500, 10, 10}}, {{0, 0, 640, 400}}},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(marvot::fitToScreen(640, 400, c.monitors).monitors == c.fitted);
}

// The root's pixels match every sample.
bool rootShows(const std::vector<Sample>& samples) {
  for (const Sample& s : samples)
    if (pixelAt(s.x, s.y) != s.colour) return false;
  return true;
}

std::string rootAt(const std::vector<Sample>& samples) {
  std::string text;
  for (const Sample& s : samples) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06x", pixelAt(s.x, s.y));
    text += describe(s) + "=" + colour + " ";
  }
  return text;
}

// Counts how often the root's wallpaper is replaced while it watches.
class WallpaperChanges {
 public:
  WallpaperChanges() : display_(XOpenDisplay(nullptr)) {
    atom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
  }
  ~WallpaperChanges() { XCloseDisplay(display_); }
  int count() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify && event.xproperty.atom == atom_) ++count_;
    }
    return count_;
  }

 private:
  Display* display_;
  Atom atom_;
  int count_ = 0;
};

// 640 × 400 as two monitors, 400 and 240 wide; the image is 2:1 in Scale mode.
const std::vector<Sample> kFirstLayout = {
    {200, 50, kBlack},  {100, 150, kRed}, {300, 250, kWhite}, {200, 350, kBlack},
    {520, 100, kBlack}, {410, 145, kRed}, {630, 255, kWhite}, {520, 300, kBlack}};
// 1000 × 500 as monitors 600 and 400 wide.
const std::vector<Sample> kSecondLayout = {
    {300, 50, kBlack},  {100, 150, kRed}, {590, 390, kWhite}, {300, 450, kBlack},
    {800, 100, kBlack}, {610, 160, kRed}, {990, 340, kWhite}, {800, 400, kBlack}};
// 800 × 400, the output's own monitor again: the image fills it.
const std::vector<Sample> kWholeScreen = {
    {10, 10, kRed}, {790, 10, kGreen}, {10, 390, kBlue}, {790, 390, kWhite}, {420, 220, kWhite}};

TEST(RealScreen, EachMonitorFittedAndEveryScreenChangeRedrawnOnce) {
  Home home;
  testsupport::RealDisplay display(640, 400);
  display.setMonitors({{0, 0, 400, 400}, {400, 0, 240, 400}});
  writeQuadrants(home / "image.ppm", 40, 20);
  home.setList({"Scale : " + (home / "image.ppm")});

  const Outcome run = runMarvot();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(rootShows(kFirstLayout)) << rootAt(kFirstLayout);

  // A mode change and a new layout in one burst, under the running watcher.
  WallpaperChanges changes;
  display.setModeAndMonitors(1000, 500, {{0, 0, 600, 500}, {600, 0, 400, 500}});
  EXPECT_TRUE(testsupport::waitUntil(5000, [] { return rootShows(kSecondLayout); }))
      << rootAt(kSecondLayout);
  // Long enough for a second redraw of the same burst to have come.
  usleep(1500 * 1000);
  EXPECT_EQ(changes.count(), 1);

  display.setModeAndMonitors(800, 400, {});
  EXPECT_TRUE(testsupport::waitUntil(5000, [] { return rootShows(kWholeScreen); }))
      << rootAt(kWholeScreen);
}

// Xvfb places every Xinerama screen at the origin and sizes the root to hold the largest;
// its RandR sees the first screen only.
TEST(RealScreen, XineramaScreensWhereRandrSeesOnlyOne) {
  Home home;
  testsupport::VirtualDisplay display(
      std::vector<testsupport::VirtualDisplay::XineramaScreen>{{400, 200}, {240, 100}});
  writeQuadrants(home / "image.ppm", 40, 20);
  home.setList({"Scale : " + (home / "image.ppm")});
  const Outcome run = runMarvot();
  ASSERT_EQ(run.status, 0) << run.output;
  // The first screen shows the image 400 × 200; the second, drawn over its corner, shows it
  // 200 × 100 from x 20, with black bars 20 wide beside it.
  const std::vector<Sample> samples = {{10, 50, kBlack},  {25, 5, kRed},     {215, 95, kWhite},
                                       {230, 50, kBlack}, {390, 10, kGreen}, {300, 150, kWhite},
                                       {10, 190, kBlue}};
  EXPECT_TRUE(rootShows(samples)) << rootAt(samples);
}

}  // namespace
