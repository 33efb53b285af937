/*
 * Builds image files byte by byte, with just enough header for a size to be read, and checks three
 * steps of judging a source: the size its header claims, whether that size is within the pixel
 * limit, and whether the file as a whole may go to the image library. The helpers return strings
 * that may hold zero bytes, so literals with a zero inside are given an explicit length. Files
 * live in a temporary folder made for each test.
 */
#include "scaler/source_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace scaler {
namespace {

using testsupport::TempDir;

// Highest byte first, as PNG stores numbers. The brace list makes a string of exactly four bytes,
// zeros included: 100000 is 0x000186a0 and gives 00 01 86 a0.
std::string big32(unsigned long v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string big16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string little16(unsigned v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
// Bits above the 32nd are dropped, which bmpClaiming needs for negative numbers.
std::string little32(unsigned long v) { return little16(v & 0xffff) + little16(v >> 16); }

// The chunk length 13 is two 4-byte sides plus the five bytes at the end. The chunk's check sum is
// left out, so a caller that adds more chunks must first add four bytes for it.
std::string pngClaiming(unsigned long width, unsigned long height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + big32(13) + "IHDR" + big32(width) + big32(height) +
         std::string("\x08\x02\0\0\0", 5);
}

// JPEG segment lengths count their own two bytes: 6 is 2 + "Exif", and 11 is 2 + 1 + 2 + 2 + 4.
// The height comes before the width.
std::string jpegClaiming(unsigned width, unsigned height) {
  // An application segment stands before the frame header, as in camera files.
  return std::string("\xff\xd8\xff\xe1", 4) + big16(6) + "Exif" + std::string("\xff\xc2", 2) +
         big16(11) + "\x08" + big16(height) + big16(width) + std::string("\x03\x01\x11\0", 4);
}

// A negative height becomes its 32-bit two's complement: -100000 is written as 0xfffe7960. The
// data ends after the height.
std::string bmpClaiming(long width, long height) {
  return "BM" + little32(0) + little32(0) + little32(54) + little32(40) +
         little32(static_cast<unsigned long>(width)) + little32(static_cast<unsigned long>(height));
}

// One directory at offset 8 with two entries. The width is a 32-bit value and the height a 16-bit
// one, so both value types get read, but a height above 65535 does not fit. The 16-bit value fills
// the first half of its 4-byte field in either byte order, hence the n16(0) after it.
std::string tiffClaiming(unsigned long width, unsigned long height, bool little) {
  auto n16 = [little](unsigned v) { return little ? little16(v) : big16(v); };
  auto n32 = [little](unsigned long v) { return little ? little32(v) : big32(v); };
  const std::string entries = n16(256) + n16(4) + n32(1) + n32(width) + n16(257) + n16(3) + n32(1) +
                              n16(static_cast<unsigned>(height)) + n16(0);
  return (little ? std::string("II*\0", 4) : std::string("MM\0*", 4)) + n32(8) + n16(2) + entries;
}

TEST(ClaimedSizeTest, Table) {
  TempDir dir;
  const struct {
    std::string content;
    bool known;
    long long width, height;
  } cases[] = {
      {pngClaiming(100000, 100000), true, 100000, 100000},
      {pngClaiming(640, 480), true, 640, 480},
      {jpegClaiming(65000, 65000), true, 65000, 65000},
      {jpegClaiming(1920, 1080), true, 1920, 1080},
      {"GIF89a" + little16(300) + little16(200), true, 300, 200},
      {bmpClaiming(100000, -100000), true, 100000, 100000},  // rows top-down
      {tiffClaiming(70000, 60000, true), true, 70000, 60000},
      {tiffClaiming(800, 600, false), true, 800, 600},
      {"P6\n# made by hand\n100000 100000\n255\n", true, 100000, 100000},
      {"P3 4 2 255 ", true, 4, 2},
      {std::string("\xff\xd8\xff\xda", 4), false, 0, 0},  // image data, no frame header
      {"P6\n#", false, 0, 0},
      {"/* XPM */", false, 0, 0},
      {"", false, 0, 0},
  };
  int index = 0;
  for (const auto& c : cases) {
    // The index goes up here, so the failure messages below number the first case 1.
    const std::string path = dir / std::to_string(index++);
    testsupport::writeFile(path, c.content);
    common::UniqueFd fd(open(path.c_str(), O_RDONLY));
    const std::optional<ClaimedSize> claimed = claimedSize(fd.get());
    ASSERT_EQ(claimed.has_value(), c.known) << index;
    if (!claimed) continue;
    EXPECT_EQ(claimed->width, c.width) << index;
    EXPECT_EQ(claimed->height, c.height) << index;
  }
}

// The limit is 2^28 pixels in total, not a length per side: 16384 x 16384 is exactly that. In the
// last row the product is 2^124, whose low 64 bits are all zero, so a plain 64-bit multiplication
// would not see it as too large.
TEST(SizeAllowedTest, Table) {
  const struct {
    long long width, height;
    bool allowed;
  } cases[] = {
      {1, 1, true},
      {16384, 16384, true},
      {16385, 16384, false},
      {0, 10, false},
      {10, -1, false},
      {1000000, 1000000, false},
      {1LL << 40, 1, false},
      {1, 1LL << 28, true},
      {1, (1LL << 28) + 1, false},
      {(1LL << 62), (1LL << 62), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
  }
}

TEST(SourceLoadableTest, Table) {
  TempDir dir;
  // Start, one segment, a scan whose data holds a stuffed 0xff and a restart marker, end.
  const std::string scan = std::string("\xff\xd8\xff\xdb", 4) + big16(4) + "qq" +
                           std::string("\xff\xda", 2) + big16(3) + "s" +
                           std::string(
                               "ab\xff\x00"
                               "c\xff\xd0"
                               "d",
                               9);
  const std::string end = std::string("\xff\xd9", 2);
  testsupport::writeFile(dir / "whole.jpg", scan + end);
  testsupport::writeFile(dir / "trailer.jpg", scan + end + "data after the image");
  testsupport::writeFile(dir / "cut.jpg", scan);
  // Seven bytes end inside the first segment, one byte into its two-byte content.
  testsupport::writeFile(dir / "cut-header.jpg", scan.substr(0, 7));
  // Check sums are the toolkit's business; the chunks' lengths lead to the end.
  const std::string pngStart = pngClaiming(640, 480) + "crc4" + big32(3) + "IDAT" + "xyz" + "crc4";
  const std::string pngEnd = big32(0) + "IEND" + "crc4";
  testsupport::writeFile(dir / "small.png", pngStart + pngEnd);
  // Ends between two chunks, so only the absence of IEND tells that it was cut.
  testsupport::writeFile(dir / "cut.png", pngStart);
  // Takes away the check sum and two of the three data bytes, so the chunk's length points past
  // the end of the file.
  testsupport::writeFile(dir / "cut-chunk.png", pngStart.substr(0, pngStart.size() - 6));
  testsupport::writeFile(dir / "cut-end.png", pngStart + pngEnd.substr(0, 6));
  testsupport::writeFile(dir / "huge.png", pngClaiming(100000, 100000));
  // The end marker is present; the fault is the claim of 65000 x 65000 = 4,225,000,000 pixels.
  testsupport::writeFile(dir / "huge.jpg", jpegClaiming(65000, 65000) + end);
  // A format whose size cannot be read here still counts as loadable and is left to the library.
  testsupport::writeFile(dir / "other.xpm", "/* XPM */");
  testsupport::writeFile(dir / "empty.png", "");
  // Nobody writes to this FIFO, so a check that opened it in blocking mode would hang the test.
  mkfifo((dir / "fifo.png").c_str(), 0644);
  mkdir((dir / "folder.png").c_str(), 0755);
  symlink("/dev/null", (dir / "device.png").c_str());
  // Links are judged by what they lead to: this one is loadable, the one to a device is not.
  symlink("small.png", (dir / "link.png").c_str());
  const struct {
    const char* name;
    bool loadable;
  } cases[] = {
      {"whole.jpg", true},       {"trailer.jpg", true},  {"cut.jpg", false},
      {"cut-header.jpg", false}, {"small.png", true},    {"huge.png", false},
      {"huge.jpg", false},       {"other.xpm", true},    {"empty.png", false},
      {"fifo.png", false},       {"folder.png", false},  {"device.png", false},
      {"link.png", true},        {"absent.png", false},  {"cut.png", false},
      {"cut-chunk.png", false},  {"cut-end.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceLoadable(dir / c.name), c.loadable) << c.name;
}

}  // namespace
}  // namespace scaler
