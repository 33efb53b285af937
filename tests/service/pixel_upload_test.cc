// Uploading a wallpaper: every pixel arrives in the visual's format, over shared memory
// and without it, at 24 and at 16 bits, across the strips the rows are sent in, told in
// any order, from several threads through the upload's own.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/x11/pixel_upload.h"
#include "service/x11/upload_thread.h"
// clang-format on

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/core/disk_cache.h"
#include "service/x11/x_errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

// Wide enough that a screen's rows go out in several strips both ways.
constexpr int kWidth = 2001, kHeight = 700;

guint32 colourAt(int x, int y) {
  return static_cast<guint32>((x * 7) & 0xff) << 16 | static_cast<guint32>((y * 3) & 0xff) << 8 |
         static_cast<guint32>((x + y) & 0xff);
}

// What an 8-bit channel becomes in a mask's bits, as the server stores it.
unsigned long channel(unsigned value, unsigned long mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return ((value * mask + 127) / 255) << shift;
}

struct UploadCase {
  const char* name;
  int depth;
  bool shared;
};

// Every pixel of the drawable as the wallpaper has it, in the visual's format.
void expectShows(Display* d, Pixmap pixmap, const GdkPixbuf* wallpaper) {
  XImage* image = XGetImage(d, pixmap, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_TRUE(image);
  const Visual* visual = DefaultVisual(d, DefaultScreen(d));
  const guchar* pixels = gdk_pixbuf_read_pixels(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  int wrong = 0;
  for (int y = 0; y < kHeight && wrong < 5; ++y)
    for (int x = 0; x < kWidth && wrong < 5; ++x) {
      const guchar* p = pixels + y * stride + x * 3;
      const unsigned long want = channel(p[0], visual->red_mask) |
                                 channel(p[1], visual->green_mask) |
                                 channel(p[2], visual->blue_mask);
      const unsigned long got = XGetPixel(image, x, y);
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
      }
    }
  XDestroyImage(image);
}

class Upload : public ::testing::TestWithParam<UploadCase> {
 protected:
  void SetUp() override {
    std::vector<std::string> arguments;
    if (!GetParam().shared) arguments = {"-extension", "MIT-SHM"};
    server_ =
        std::make_unique<testsupport::VirtualDisplay>(kWidth, kHeight, GetParam().depth, arguments);
    marvot::installErrorHandlers();
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
    Display* d = display_.get();
    EXPECT_EQ(XShmQueryExtension(d) != 0, GetParam().shared);
    wallpaper_.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
    guchar* pixels = gdk_pixbuf_get_pixels(wallpaper_.get());
    const int stride = gdk_pixbuf_get_rowstride(wallpaper_.get());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const guint32 rgb = colourAt(x, y);
        guchar* p = pixels + y * stride + x * 3;
        p[0] = rgb >> 16;
        p[1] = (rgb >> 8) & 0xff;
        p[2] = rgb & 0xff;
      }
    pixmap_ =
        XCreatePixmap(d, DefaultRootWindow(d), kWidth, kHeight, DefaultDepth(d, DefaultScreen(d)));
  }
  void TearDown() override {
    if (display_) XFreePixmap(display_.get(), pixmap_);
  }

  std::unique_ptr<testsupport::VirtualDisplay> server_;
  marvot::DisplayPtr display_;
  marvot::PixbufPtr wallpaper_;
  Pixmap pixmap_ = 0;
};

TEST_P(Upload, EveryPixelArrives) {
  marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
  std::string error;
  ASSERT_TRUE(upload.finish(wallpaper_.get(), error)) << error;
  EXPECT_EQ(upload.shared(), GetParam().shared)
      << "shared memory used where the server offers it, and only there";
  expectShows(display_.get(), pixmap_, wallpaper_.get());
}

// The wallpaper as the disk keeps it, read from its file: at 24 bits straight into the
// strips, at 16 converted; a file cut short once open is refused, not shown in part.
TEST_P(Upload, AKeptWallpaperArrivesInTheVisualsFormat) {
  testsupport::TempDir dir;
  const std::string folder = dir / "marvot";
  const marvot::CacheKey key{"/pictures/sea.jpg", 1, 2, "3:4", "0", "2001x700 2001x700+0+0"};
  ASSERT_TRUE(marvot::storeCachedPicture(folder, key, wallpaper_.get(), 1 << 30));
  marvot::CachedPixels kept;
  ASSERT_TRUE(marvot::openCachedPixels(folder, key, kWidth, kHeight, kept));
  {
    marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
    std::string error;
    ASSERT_TRUE(upload.finishKept(kept, error)) << error;
  }
  expectShows(display_.get(), pixmap_, wallpaper_.get());

  const std::string open = "/proc/self/fd/" + std::to_string(kept.fd.get());
  ASSERT_EQ(truncate(open.c_str(), kept.pixelsAt + kWidth * 4 * (kHeight / 2)), 0);
  marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
  std::string error;
  EXPECT_FALSE(upload.finishKept(kept, error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

void invertRows(GdkPixbuf* wallpaper, int from, int to) {
  guchar* pixels = gdk_pixbuf_get_pixels(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  for (int y = from; y < to; ++y)
    for (int i = 0; i < kWidth * 3; ++i) pixels[y * stride + i] ^= 0xff;
}

// Rows told final a few at a time and out of order, as the decoders of several bands
// finish them, and some told again after the wallpaper changed under them: the drawable,
// and the window drawn along with it, end up with the wallpaper as it is last.
TEST_P(Upload, RowsSentInAnyOrderAsTheyAreFinal) {
  Display* d = display_.get();
  const Window root = DefaultRootWindow(d);
  marvot::WallpaperUpload upload(d, pixmap_, kWidth, root);
  for (int from = 250; from < kHeight; from += 37)
    upload.send(wallpaper_.get(), from, std::min(from + 37, kHeight));
  for (int from = 0; from < 250; from += 41)
    upload.send(wallpaper_.get(), from, std::min(from + 41, 250));
  invertRows(wallpaper_.get(), 150, kHeight);
  upload.send(wallpaper_.get(), 420, kHeight);
  upload.send(wallpaper_.get(), 150, 420);
  std::string error;
  ASSERT_TRUE(upload.finish(wallpaper_.get(), error)) << error;
  expectShows(d, pixmap_, wallpaper_.get());
  expectShows(d, root, wallpaper_.get());
}

// A picture begun anew in another wallpaper: none of the rows told of the first counts.
TEST_P(Upload, AnotherWallpaperIsSentWhole) {
  marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
  upload.send(wallpaper_.get(), 0, 300);
  const marvot::PixbufPtr anew(gdk_pixbuf_copy(wallpaper_.get()));
  invertRows(anew.get(), 0, kHeight);
  upload.send(anew.get(), 0, 0);
  std::string error;
  ASSERT_TRUE(upload.finish(anew.get(), error)) << error;
  expectShows(display_.get(), pixmap_, anew.get());
}

// Bands' rows told at once from the threads that make them, through the upload's own
// thread: every row arrives.
TEST_P(Upload, RowsToldFromSeveralThreadsAtOnceAllArrive) {
  marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
  {
    marvot::UploadThread sender(upload);
    std::vector<std::thread> bands;
    for (int band = 0; band < 4; ++band)
      bands.emplace_back([&sender, this, band] {
        for (int from = band * kHeight / 4; from < (band + 1) * kHeight / 4; from += 13)
          sender.tell(wallpaper_.get(), from, std::min(from + 13, (band + 1) * kHeight / 4));
      });
    for (std::thread& thread : bands) thread.join();
  }
  std::string error;
  ASSERT_TRUE(upload.finish(wallpaper_.get(), error)) << error;
  expectShows(display_.get(), pixmap_, wallpaper_.get());
}

// A picture begun anew: the wallpaper before is freed as soon as the new one is told, with
// its rows still queued (the sanitizer run would catch any read of it after).
TEST_P(Upload, AWallpaperBegunAnewIsNotReadOnceTheNextIsTold) {
  marvot::WallpaperUpload upload(display_.get(), pixmap_, kWidth);
  const marvot::PixbufPtr anew(gdk_pixbuf_copy(wallpaper_.get()));
  invertRows(anew.get(), 0, kHeight);
  {
    marvot::UploadThread sender(upload);
    marvot::PixbufPtr first(gdk_pixbuf_copy(wallpaper_.get()));
    for (int from = 0; from < kHeight; from += 7)
      sender.tell(first.get(), from, std::min(from + 7, kHeight));
    sender.tell(anew.get(), 0, 0);
    first.reset();
    sender.tell(anew.get(), 0, kHeight / 2);
  }
  std::string error;
  ASSERT_TRUE(upload.finish(anew.get(), error)) << error;
  expectShows(display_.get(), pixmap_, anew.get());
}

const UploadCase kCases[] = {
    {"Depth24Shared", 24, true},
    {"Depth24Plain", 24, false},
    {"Depth16Shared", 16, true},
    {"Depth16Plain", 16, false},
};

INSTANTIATE_TEST_SUITE_P(Visuals, Upload, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
