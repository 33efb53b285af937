// Uploading a wallpaper: every pixel arrives in the visual's format, over shared memory
// and without it, at 24 and at 16 bits, across the strips the rows are sent in.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/pixel_upload.h"
// clang-format on

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "service/x_errors.h"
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

class Upload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(Upload, EveryPixelArrives) {
  const UploadCase& c = GetParam();
  std::vector<std::string> arguments;
  if (!c.shared) arguments = {"-extension", "MIT-SHM"};
  testsupport::VirtualDisplay server(kWidth, kHeight, c.depth, arguments);
  marvot::installErrorHandlers();
  marvot::DisplayPtr display(XOpenDisplay(nullptr));
  ASSERT_TRUE(display);
  Display* d = display.get();
  EXPECT_EQ(XShmQueryExtension(d) != 0, c.shared);
  marvot::PixbufPtr wallpaper(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
  guchar* pixels = gdk_pixbuf_get_pixels(wallpaper.get());
  const int stride = gdk_pixbuf_get_rowstride(wallpaper.get());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const guint32 rgb = colourAt(x, y);
      guchar* p = pixels + y * stride + x * 3;
      p[0] = rgb >> 16;
      p[1] = (rgb >> 8) & 0xff;
      p[2] = rgb & 0xff;
    }
  const Pixmap pixmap =
      XCreatePixmap(d, DefaultRootWindow(d), kWidth, kHeight, DefaultDepth(d, DefaultScreen(d)));
  std::string error;
  bool shared = !c.shared;
  ASSERT_TRUE(marvot::uploadWallpaper(d, pixmap, wallpaper.get(), error, &shared)) << error;
  EXPECT_EQ(shared, c.shared) << "shared memory used where the server offers it, and only there";
  XImage* image = XGetImage(d, pixmap, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_TRUE(image);
  const Visual* visual = DefaultVisual(d, DefaultScreen(d));
  int wrong = 0;
  for (int y = 0; y < kHeight && wrong < 5; ++y)
    for (int x = 0; x < kWidth && wrong < 5; ++x) {
      const guint32 rgb = colourAt(x, y);
      const unsigned long want = channel(rgb >> 16, visual->red_mask) |
                                 channel((rgb >> 8) & 0xff, visual->green_mask) |
                                 channel(rgb & 0xff, visual->blue_mask);
      const unsigned long got = XGetPixel(image, x, y);
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
      }
    }
  XDestroyImage(image);
  XFreePixmap(d, pixmap);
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
