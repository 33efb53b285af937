// The Wayland store's display-free part: the pixel format.
#include <gtest/gtest.h>

#include "service/core/image_file.h"
#include "service/wayland/buffer_store.h"
#include "service/wayland/shm_pixels.h"

namespace marvot::wayland {
namespace {

TEST(ShmPixelsTest, RgbBecomesXrgbRowByRow) {
  // Three pixels a row, so the pixbuf's rows are padded.
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
  guchar* data = gdk_pixbuf_get_pixels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      guchar* p = data + y * stride + x * 3;
      p[0] = static_cast<guchar>(10 * x + y);
      p[1] = static_cast<guchar>(100 + x);
      p[2] = static_cast<guchar>(200 + y);
    }
  ShmPixels pixels;
  std::string error;
  ASSERT_TRUE(pixels.allocate(3, 2, error)) << error;
  EXPECT_EQ(pixels.stride(), 12);
  toXrgb(image.get(), pixels.pixels());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(pixels.pixels()[y * 3 + x],
                static_cast<std::uint32_t>((10 * x + y) << 16 | (100 + x) << 8 | (200 + y)));
}

TEST(ShmPixelsTest, ImpossibleSizesAreRefused) {
  for (const auto& size : {std::pair{0, 10}, std::pair{10, -1}, std::pair{1 << 20, 1 << 20}}) {
    ShmPixels pixels;
    std::string error;
    EXPECT_FALSE(pixels.allocate(size.first, size.second, error));
    EXPECT_NE(error.find("cannot make"), std::string::npos);
  }
}

TEST(ShmPixelsTest, EveryRowIsTheSameOnOneThreadOrOnSeveral) {
  // 333 rows: bands of unequal size, the last one short.
  constexpr int kWidth = 5, kHeight = 333;
  Picture picture;
  picture.render = [](const WallpaperRows&, int, std::vector<std::string>&) {
    PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
    guchar* data = gdk_pixbuf_get_pixels(image.get());
    const int stride = gdk_pixbuf_get_rowstride(image.get());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth * 3; ++x) data[y * stride + x] = static_cast<guchar>(y * 7 + x);
    return image;
  };
  std::vector<std::string> messages;
  const std::unique_ptr<ShmPixels> one = renderPixels(picture, 1, messages);
  ASSERT_TRUE(one);
  for (int threads : {2, 3, 4, 16}) {
    const std::unique_ptr<ShmPixels> several = renderPixels(picture, threads, messages);
    ASSERT_TRUE(several);
    for (int i = 0; i < kWidth * kHeight; ++i)
      ASSERT_EQ(several->pixels()[i], one->pixels()[i]) << threads << " threads, pixel " << i;
  }
  EXPECT_EQ(one->pixels()[kWidth * 200 + 1],
            static_cast<std::uint32_t>((200 * 7 + 3) % 256 << 16 | (200 * 7 + 4) % 256 << 8 |
                                       (200 * 7 + 5) % 256));
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace marvot::wayland
