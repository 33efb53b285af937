// libpng's reading of a PNG cut short, which the service falls back on where the image
// library refuses one: tested on its own, since a library that shows such a file never
// needs it.
#include "service/core/png_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "tests/service/core_support.h"
#include "tests/support/temp_dir.h"

namespace {

using servicetest::Rgb;

Rgb at(const GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return Rgb{p[0]} << 16 | Rgb{p[1]} << 8 | p[2];
}

std::string big32(unsigned long v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The check sum of a PNG chunk, which libpng verifies.
unsigned long crc32(const std::string& bytes) {
  unsigned long crc = 0xffffffff;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return crc ^ 0xffffffff;
}

marvot::PixbufPtr decode(const std::string& path, std::string& reason) {
  const common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  // Where the toolkit left the file: anywhere but its start.
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_END) > 0, true);
  return marvot::decodeCutPng(fd.get(), reason);
}

// Its rows as far as the file holds them, the rest black: the top half of the quadrants
// lies wholly in the first 60 % of the file (but for a chunk's worth of rows, which
// libpng reads a chunk at a time), the bottom rows in none of it.
TEST(PngImage, ACutFileGivesItsRowsAndBlackBelow) {
  testsupport::TempDir dir;
  const int width = 128, height = 512;
  const struct {
    double kept;
    bool bottomKept;
  } cases[] = {{1, true}, {0.6, false}};
  for (const auto& c : cases) {
    const std::string path = dir / "cut.png";
    servicetest::saveQuadrants(path, "png", width, height);
    servicetest::cutImageData(path, c.kept);
    std::string reason;
    const marvot::PixbufPtr image = decode(path, reason);
    ASSERT_TRUE(image) << c.kept << ": " << reason;
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), width);
    ASSERT_EQ(gdk_pixbuf_get_height(image.get()), height);
    for (const int y : {0, height / 4, height / 2 - 24}) {
      EXPECT_EQ(at(image.get(), width / 4, y), servicetest::kRed) << c.kept << " row " << y;
      EXPECT_EQ(at(image.get(), 3 * width / 4, y), servicetest::kGreen) << c.kept << " row " << y;
    }
    for (const int x : {0, width / 4, 3 * width / 4, width - 1})
      EXPECT_EQ(at(image.get(), x, height - 1),
                c.bottomKept ? (x < width / 2 ? servicetest::kBlue : servicetest::kWhite)
                             : servicetest::kBlack)
          << c.kept << " column " << x;
  }
}

// Without its header there is no picture, and a header claiming too much allocates none;
// either way the reason is one line of text and nothing reaches standard error.
TEST(PngImage, NoPictureWithoutAHeaderOrBeyondTheLimit) {
  testsupport::TempDir dir;
  const std::string path = dir / "quadrants.png";
  servicetest::saveQuadrants(path, "png", 16, 16);
  const std::string whole = testsupport::readFile(path);
  std::string huge = whole;
  huge.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100000 x 100000
  huge.replace(29, 4, big32(crc32(huge.substr(12, 17))));  // of the IHDR chunk's type and data
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"signature.png", whole.substr(0, 6), "the file ends early"},
      {"header.png", whole.substr(0, 20), "the file ends early"},
      {"huge.png", huge, "100000x100000 pixels is too large"},
  };
  for (const auto& c : cases) {
    testsupport::writeFile(dir / c.name, c.bytes);
    std::string reason;
    EXPECT_FALSE(decode(dir / c.name, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

}  // namespace
