// The scale a JPEG is decoded at before it is averaged down: the one the rule picks for
// each screen and mode, the fidelity of the result against a full decode averaged down,
// and the same pixels whether one decoder makes them or several in bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "service/core/decode_scale.h"
#include "service/core/image_file.h"
#include "service/core/render.h"
#include "service/core/shrink.h"
#include "tests/support/temp_dir.h"

namespace {

using marvot::Geometry;
using marvot::ImageSize;
using marvot::Mode;
using marvot::PixbufPtr;

Geometry screen(int width, int height) { return Geometry{width, height, {{0, 0, width, height}}}; }

struct ScaleCase {
  ImageSize photo;
  Geometry geometry;
  Mode mode;
  int eighths;
};

TEST(DecodeScale, EachScreenAndModeGetsTheSmallestFastScaleThatSuffices) {
  const ScaleCase cases[] = {
      // Scale: 1620x1080 shown; 1/4 gives 1500x1000, 1/2 3000x2000.
      {{6000, 4000}, screen(1920, 1080), Mode::kScale, 4},
      {{6000, 4000}, screen(1920, 1080), Mode::kStretch, 4},
      // 3240x2160 shown; 1/2 falls short, and 5/8 (3750x2500) took longer than 8/8.
      {{6000, 4000}, screen(3840, 2160), Mode::kScale, 8},
      {{6000, 4000}, screen(3840, 2160), Mode::kStretch, 8},
      // 2000x1333 shown: 3/8 (2250x1500) would do, 1/2 is faster.
      {{6000, 4000}, screen(2000, 1400), Mode::kScale, 4},
      {{6000, 4000}, screen(1280, 720), Mode::kScale, 2},
      {{6000, 4000}, screen(640, 480), Mode::kScale, 1},
      // 1/8 gives exactly 750x500.
      {{6000, 4000}, screen(750, 500), Mode::kStretch, 1},
      {{6000, 4000}, screen(751, 500), Mode::kStretch, 2},
      // A side that does not divide by 8 rounds up, as libjpeg does.
      {{6001, 4001}, screen(751, 501), Mode::kStretch, 1},
      {{4000, 6000}, screen(1920, 1080), Mode::kScale, 2},
      {{4000, 6000}, screen(3840, 2160), Mode::kScale, 4},
      // Shown at their own size, or larger than taken.
      {{6000, 4000}, screen(1920, 1080), Mode::kCenter, 8},
      {{6000, 4000}, screen(1920, 1080), Mode::kTile, 8},
      {{1280, 720}, screen(1920, 1080), Mode::kScale, 8},
  };
  for (const ScaleCase& c : cases) {
    const ImageSize wanted = marvot::neededSize(c.mode, c.geometry)(c.photo);
    EXPECT_EQ(marvot::decodeEighths(c.photo, wanted), c.eighths)
        << c.photo.width << "x" << c.photo.height << " on " << c.geometry.width << "x"
        << c.geometry.height << " in mode " << static_cast<int>(c.mode);
  }
}

// A photo-like picture: smooth colour with a camera's grain (a few levels either way), so
// that both the chroma and the fine detail of the luma count. The grain comes from a
// fixed sequence.
void writePhoto(const std::string& path, int width, int height, bool fullChroma) {
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  const int factor = fullChroma ? 1 : 2;
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
  jpeg_start_compress(&info, TRUE);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double base[3] = {128 + 100 * std::sin(7 * u + 3 * v),
                              128 + 90 * std::cos(5 * v - 2 * u), 128 + 80 * std::sin(4 * (u + v))};
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        const int grain = static_cast<int>((seed >> 16) % 13) - 6;
        row[static_cast<size_t>(x) * 3 + c] =
            static_cast<JSAMPLE>(std::clamp(static_cast<int>(base[c]) + grain, 0, 255));
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ASSERT_EQ(std::fclose(file), 0);
}

double psnr(const GdkPixbuf* a, const GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const guchar* pa =
        gdk_pixbuf_read_pixels(a) + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(a);
    const guchar* pb =
        gdk_pixbuf_read_pixels(b) + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(b);
    for (int x = 0; x < width * 3; ++x) sum += double(pa[x] - pb[x]) * (pa[x] - pb[x]);
  }
  const double mse = sum / (double(width) * height * 3);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

PixbufPtr load(const std::string& path, ImageSize size, int eighths = 0, int decoders = 1) {
  marvot::LoadOptions options;
  options.eighths = eighths;
  options.decoders = decoders;
  std::string error;
  PixbufPtr image = marvot::loadImage(
      path, [size](ImageSize) { return size; }, error, options);
  EXPECT_TRUE(image) << error;
  EXPECT_EQ(error, "");
  return image;
}

// Fidelity in decibels of the peak over the root mean square error. The pictures the
// decoders make fast (a coarser transform, chroma repeated rather than interpolated)
// measured 45.6 dB and more here against the full decode averaged down, nearer to it than
// a JPEG at quality 90 is to what it was made of (some 40 dB); 40 dB is the floor, room
// for another release of the library, while a row out of place or a smeared seam falls
// far below it. A scale below 8/8 may cost at most 1 dB against decoding at full size and
// averaging the same way, a difference no eye sees at this level (it measured 0.9 to 5 dB
// better: libjpeg's scaled transform filters the grain out).
constexpr double kFloorDb = 40.0;
constexpr double kAllowedLossDb = 1.0;

TEST(DecodeScale, TheChosenScaleLosesNoVisibleFidelity) {
  testsupport::TempDir dir;
  const ImageSize photo{2400, 1600};
  const ImageSize shown[] = {{1620, 1080}, {1080, 720}, {700, 460}, {280, 190}, {2000, 1400}};
  for (const bool fullChroma : {false, true}) {
    const std::string path = dir / (fullChroma ? "full.jpg" : "camera.jpg");
    writePhoto(path, photo.width, photo.height, fullChroma);
    std::string error;
    const PixbufPtr full = marvot::loadImage(path, error);
    ASSERT_TRUE(full) << error;
    for (const ImageSize size : shown) {
      const PixbufPtr reference = marvot::shrinkImage(full.get(), size.width, size.height);
      const PixbufPtr chosen = load(path, size);
      const PixbufPtr whole = load(path, size, 8);
      ASSERT_TRUE(chosen && whole);
      const double chosenDb = psnr(chosen.get(), reference.get());
      const double wholeDb = psnr(whole.get(), reference.get());
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (fullChroma ? " 4:4:4" : " 4:2:0") + " at " +
                   std::to_string(marvot::decodeEighths(photo, size)) + "/8");
      EXPECT_GE(chosenDb, kFloorDb);
      EXPECT_GE(chosenDb, wholeDb - kAllowedLossDb);
    }
  }
}

// Bands start on whole rows of the scale's blocks, at 3/8 or 5/8 no multiple of eight
// rows, and meet at seam rows summed from both: at every scale the seams must not show.
TEST(DecodeScale, BandsGiveTheSamePixelsAsOneDecoderAtEveryScale) {
  testsupport::TempDir dir;
  for (const bool fullChroma : {false, true}) {
    const std::string path = dir / "tall.jpg";
    writePhoto(path, 320, 4096, fullChroma);
    for (int eighths = 1; eighths <= 8; ++eighths) {
      SCOPED_TRACE(std::to_string(eighths) + "/8" + (fullChroma ? " 4:4:4" : " 4:2:0"));
      const ImageSize size{marvot::scaledSide(320, eighths) - 3,
                           marvot::scaledSide(4096, eighths) * 7 / 8};
      const PixbufPtr one = load(path, size, eighths, 1);
      const PixbufPtr bands = load(path, size, eighths, 4);
      ASSERT_TRUE(one && bands);
      const size_t bytes = static_cast<size_t>(size.width) * 3;
      int differing = -1;
      for (int y = 0; y < size.height && differing < 0; ++y)
        if (std::memcmp(
                gdk_pixbuf_read_pixels(one.get()) + y * gdk_pixbuf_get_rowstride(one.get()),
                gdk_pixbuf_read_pixels(bands.get()) + y * gdk_pixbuf_get_rowstride(bands.get()),
                bytes) != 0)
          differing = y;
      EXPECT_EQ(differing, -1);
    }
  }
}

}  // namespace
