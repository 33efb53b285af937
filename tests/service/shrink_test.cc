// Area averaging: each target pixel is the mean of what it covers, and rounding never
// tints a picture.
#include "service/core/shrink.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using marvot::PixbufPtr;

PixbufPtr image(int width, int height, const std::function<guint32(int, int)>& rgb) {
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guint32 c = rgb(x, y);
      guchar* p = pixels + y * stride + x * 3;
      p[0] = c >> 16;
      p[1] = (c >> 8) & 0xff;
      p[2] = c & 0xff;
    }
  return pixbuf;
}

guint32 at(const GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 3;
  return guint32{p[0]} << 16 | guint32{p[1]} << 8 | p[2];
}

TEST(Shrink, EveryTargetPixelIsTheMeanOfItsArea) {
  // 6×3 to 2×1: each target pixel averages a 3×3 block whose values sum to a multiple of 9.
  const PixbufPtr source = image(6, 3, [](int x, int y) {
    const guint32 v = static_cast<guint32>((x < 3 ? 0 : 90) + 9 * (x % 3) + 27 * y);
    return v << 16 | (255 - v) << 8 | (x < 3 ? 0x00 : 0xff);
  });
  const PixbufPtr target = marvot::shrinkImage(source.get(), 2, 1);
  ASSERT_TRUE(target);
  // Means of 9·(x%3) + 27·y over the block: 9 + 27 = 36.
  EXPECT_EQ(at(target.get(), 0, 0), guint32{36} << 16 | (255 - 36) << 8 | 0x00);
  EXPECT_EQ(at(target.get(), 1, 0), guint32{126} << 16 | (255 - 126) << 8 | 0xff);
}

TEST(Shrink, UnevenRatiosLeaveAPlainColourExactlyAsItWas) {
  const struct {
    int width, height, toWidth, toHeight;
  } cases[] = {{1000, 700, 333, 211}, {300, 200, 299, 199}, {640, 480, 1, 1},
               {7, 5, 7, 2},          {2000, 3, 1919, 3},   {5, 4, 3, 3}};
  for (const auto& c : cases)
    for (guint32 colour : {0xffffffu, 0xc86432u, 0x010203u}) {
      const PixbufPtr source = image(c.width, c.height, [&](int, int) { return colour; });
      const PixbufPtr target = marvot::shrinkImage(source.get(), c.toWidth, c.toHeight);
      ASSERT_TRUE(target);
      ASSERT_EQ(gdk_pixbuf_get_width(target.get()), c.toWidth);
      ASSERT_EQ(gdk_pixbuf_get_height(target.get()), c.toHeight);
      for (int y = 0; y < c.toHeight; ++y)
        for (int x = 0; x < c.toWidth; ++x)
          ASSERT_EQ(at(target.get(), x, y), colour)
              << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight << " at "
              << x << "," << y;
    }
}

TEST(Shrink, EdgesStayWhereTheyWere) {
  // The left 400 of 1000 columns red: target columns 0-3 red, 4-9 blue.
  const PixbufPtr source =
      image(1000, 10, [](int x, int) { return x < 400 ? 0xff0000u : 0x0000ffu; });
  const PixbufPtr target = marvot::shrinkImage(source.get(), 10, 1);
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(at(target.get(), x, 0), x < 4 ? 0xff0000u : 0x0000ffu) << x;
  // A boundary inside a target pixel gives the mean by area: 450 of 1000 → 4.5 of 10.
  const PixbufPtr half =
      image(1000, 10, [](int x, int) { return x < 450 ? 0xfe0000u : 0x0000feu; });
  EXPECT_EQ(at(marvot::shrinkImage(half.get(), 10, 1).get(), 4, 0), 0x7f007fu);
}

}  // namespace
