// A JPEG decoded straight into its place in the wallpaper, in one band or in several at
// once: the same wallpaper as decoded apart and placed afterwards, and every row said to
// be final is final when said, said once, and said without waiting for the bands above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "service/core/band_progress.h"
#include "service/core/wallpaper.h"
#include "tests/support/temp_dir.h"

namespace {

using marvot::Geometry;
using marvot::PixbufPtr;

// Fine detail everywhere, so a row out of place or a wrong seam between bands shows.
void writeDetailedJpeg(const std::string& path, int width, int height) {
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>(x * 255 / width);
      p[1] = static_cast<guchar>(y * 255 / height);
      p[2] = static_cast<guchar>((x * 7 + y * 13) % 256);
    }
  ASSERT_TRUE(
      gdk_pixbuf_save(image.get(), path.c_str(), "jpeg", nullptr, "quality", "90", nullptr));
}

// What the rows callback saw: a copy of each row as it was when said to be final.
struct Seen {
  std::mutex mutex;
  std::vector<guchar> rows;
  std::vector<bool> told;
  int count = 0;
  bool twice = false;

  void take(const GdkPixbuf* wallpaper, int from, int to) {
    std::lock_guard<std::mutex> lock(mutex);
    const int stride = gdk_pixbuf_get_rowstride(wallpaper);
    rows.resize(static_cast<size_t>(stride) * gdk_pixbuf_get_height(wallpaper));
    told.resize(static_cast<size_t>(gdk_pixbuf_get_height(wallpaper)));
    for (int y = from; y < to; ++y) {
      twice = twice || told[y];
      told[y] = true;
      ++count;
      std::memcpy(rows.data() + static_cast<size_t>(y) * stride,
                  gdk_pixbuf_read_pixels(wallpaper) + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(stride));
    }
  }
};

int firstDifferentRow(const GdkPixbuf* a, const GdkPixbuf* b) {
  const size_t bytes = static_cast<size_t>(gdk_pixbuf_get_width(a)) * 3;
  for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
    if (std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                    gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), bytes) != 0)
      return y;
  return -1;
}

struct StreamCase {
  const char* name;
  marvot::Mode mode;
  Geometry geometry;
  bool streamed;  // whether rows are told before the end
};

class StreamedRender : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedRender, SameWallpaperAndToldRowsAreFinal) {
  const StreamCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string path = dir / "photo.jpg";
  writeDetailedJpeg(path, 1600, 1000);
  marvot::Choice choice;
  choice.mode = c.mode;
  choice.image = path;
  std::vector<std::string> messages;
  const PixbufPtr apart = marvot::renderChoice(&choice, c.geometry, messages);
  ASSERT_TRUE(apart);
  for (int decoders : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(decoders) + " decoders");
    Seen seen;
    const PixbufPtr placed = marvot::renderChoice(
        &choice, c.geometry, messages,
        [&seen](const GdkPixbuf* wallpaper, int from, int to) { seen.take(wallpaper, from, to); },
        decoders);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_EQ(firstDifferentRow(apart.get(), placed.get()), -1);
    EXPECT_FALSE(seen.twice);
    if (!c.streamed) {
      EXPECT_EQ(seen.count, 0);
      continue;
    }
    // Streamed: all rows but the bars below are told before the end, each as it ends up.
    EXPECT_GE(seen.count, c.geometry.height * 3 / 4);
    const int stride = gdk_pixbuf_get_rowstride(placed.get());
    for (int y = 0; y < c.geometry.height; ++y) {
      if (!seen.told[y]) continue;
      ASSERT_EQ(std::memcmp(seen.rows.data() + static_cast<size_t>(y) * stride,
                            gdk_pixbuf_read_pixels(placed.get()) + static_cast<size_t>(y) * stride,
                            static_cast<size_t>(c.geometry.width) * 3),
                0)
          << "row " << y << " changed after it was told final";
    }
  }
}

using marvot::Mode;
const StreamCase kCases[] = {
    // Decoded at 1/2, then averaged down: bands meet at seam rows.
    {"ScaleAveraged", Mode::kScale, {700, 500, {{0, 0, 700, 500}}}, true},
    {"StretchAveraged", Mode::kStretch, {650, 430, {{0, 0, 650, 430}}}, true},
    // Exactly 1/2 and exactly 1:1: rows go straight in.
    {"ScaleHalf", Mode::kScale, {800, 560, {{0, 0, 800, 560}}}, true},
    {"StretchWhole", Mode::kStretch, {1600, 1000, {{0, 0, 1600, 1000}}}, true},
    // A monitor away from the screen's corner.
    {"MonitorInside", Mode::kScale, {900, 700, {{120, 90, 700, 500}}}, true},
    // Two monitors, and modes that show the image at its own size, are placed afterwards.
    {"TwoMonitors", Mode::kScale, {1000, 500, {{0, 0, 500, 500}, {500, 0, 500, 500}}}, false},
    {"Center", Mode::kCenter, {700, 500, {{0, 0, 700, 500}}}, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, StreamedRender, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Bands end at about the same time: a lower band's rows that waited for the band above
// would all go to the screen at the end.
TEST(BandProgress, ALowerBandsRowsAreToldWithoutWaitingForTheBandAbove) {
  std::vector<std::pair<int, int>> told;
  marvot::BandProgress progress({0, 100, 150}, {},
                                [&told](int from, int to) { told.emplace_back(from, to); });
  progress.madeRows(2, 160, false);
  progress.madeRows(1, 120, false);
  progress.madeRows(0, 40, false);
  progress.madeRows(2, 170, true);
  progress.madeRows(1, 150, true);
  progress.madeRows(0, 100, true);
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{
                      {150, 160}, {100, 120}, {0, 40}, {160, 170}, {120, 150}, {40, 100}}));
}

}  // namespace
