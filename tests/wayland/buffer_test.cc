// The Wayland store's display-free part: the pixel format, and pixels taken whole from
// the disk.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "service/core/disk_cache.h"
#include "service/core/image_file.h"
#include "service/wayland/buffer_store.h"
#include "service/wayland/shm_pixels.h"
#include "tests/support/temp_dir.h"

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

PixbufPtr solid(int width, int height, guint32 rgb) {
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  gdk_pixbuf_fill(image.get(), rgb << 8 | 0xff);
  return image;
}

// The buffer's pixels, read through a mapping of its own.
std::vector<std::uint32_t> bufferPixels(const ShmPixels& pixels) {
  std::vector<std::uint32_t> values(pixels.bytes() / 4);
  void* mapped = mmap(nullptr, pixels.bytes(), PROT_READ, MAP_SHARED, pixels.fd(), 0);
  if (mapped == MAP_FAILED) return {};
  std::memcpy(values.data(), mapped, pixels.bytes());
  munmap(mapped, pixels.bytes());
  return values;
}

// A picture the disk keeps goes into the buffer as the file has it, on one thread or
// several, with nothing to keep again; one whose file is cut short after it was opened faults
// nowhere and is rendered from its photo instead, as is one the disk does not hold.
TEST(ShmPixelsTest, KeptPixelsComeWholeFromTheirFileElseThePictureIsRendered) {
  // Four pages and a bit: bands of a page each, the last one short.
  constexpr int kWidth = 61, kHeight = 67;
  testsupport::TempDir dir;
  const std::string folder = dir / "marvot";
  CacheKey key{"/pictures/sea.jpg", 1, 2, "3:4", "0", "61x67 61x67+0+0"};
  PixbufPtr kept(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
  guchar* data = gdk_pixbuf_get_pixels(kept.get());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth * 3; ++x)
      data[y * gdk_pixbuf_get_rowstride(kept.get()) + x] = static_cast<guchar>(x * 11 + y * 29);
  ASSERT_TRUE(storeCachedPicture(folder, key, kept.get(), 1 << 20));
  std::vector<std::uint32_t> expected(kWidth * kHeight);
  toXrgb(kept.get(), expected.data());

  const struct {
    const char* what;
    bool cut;     // the file is cut short once open
    bool onDisk;  // the picture is asked for under its key
    bool fromDisk;
  } cases[] = {
      {"kept", false, true, true},
      {"cut short once open", true, true, false},
      {"not kept", false, false, false},
  };
  // On one thread the kernel copies file to memory; on four, threads read into it.
  for (int threads : {1, 4})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      ASSERT_TRUE(storeCachedPicture(folder, key, kept.get(), 1 << 20));
      Picture picture;
      picture.key = key;
      if (!c.onDisk) picture.key.image += "x";
      picture.render = [&](const WallpaperRows&, int, std::vector<std::string>&) {
        return solid(kWidth, kHeight, 0x123456);
      };
      picture.cached = [&, cut = c.cut, asked = picture.key](CachedPixels& pixels) {
        if (!openCachedPixels(folder, asked, kWidth, kHeight, pixels)) return false;
        if (cut) {
          const std::string open = "/proc/self/fd/" + std::to_string(pixels.fd.get());
          EXPECT_EQ(truncate(open.c_str(), pixels.pixelsAt + 100), 0);
        }
        return true;
      };
      std::vector<std::string> messages;
      PixbufPtr rendered;
      const std::unique_ptr<ShmPixels> pixels =
          picturePixels(picture, threads, messages, &rendered);
      ASSERT_TRUE(pixels);
      EXPECT_EQ(pixels->width(), kWidth);
      EXPECT_EQ(pixels->height(), kHeight);
      const std::vector<std::uint32_t> got = bufferPixels(*pixels);
      if (c.fromDisk) {
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(rendered) << "pixels from the disk are not kept again";
      } else {
        EXPECT_EQ(got, std::vector<std::uint32_t>(kWidth * kHeight, 0x123456));
        EXPECT_TRUE(rendered);
      }
      EXPECT_TRUE(messages.empty());
    }
}

}  // namespace
}  // namespace marvot::wayland
