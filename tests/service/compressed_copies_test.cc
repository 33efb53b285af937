// The compressed copies of pictures pushed out of the server: the same rows back, however
// they are laid out and on however many threads, a damaged copy refused, and the budget
// kept by giving up the copy used longest ago.
#include "service/core/compressed_copies.h"

#include <gtest/gtest.h>

#include <random>

namespace marvot {
namespace {

// Rows of noise with a few flat runs, like a photo with sky in it.
std::vector<unsigned char> rowsOf(size_t stride, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> pixels(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = (i / 4096) % 3 == 0 ? 0x40 : static_cast<unsigned char>(random());
  return pixels;
}

bool sameRows(const std::vector<unsigned char>& a, size_t strideA,
              const std::vector<unsigned char>& b, size_t strideB, size_t rowBytes, int height) {
  for (int r = 0; r < height; ++r)
    if (!std::equal(a.begin() + static_cast<long>(r * strideA),
                    a.begin() + static_cast<long>(r * strideA + rowBytes),
                    b.begin() + static_cast<long>(r * strideB)))
      return false;
  return true;
}

TEST(CompressedCopiesTest, UnpacksToTheSameRowsWhateverTheLayoutAndThreads) {
  const struct {
    int width, height;
    size_t rowBytes, strideIn, strideOut;
    int threadsIn, threadsOut;
  } cases[] = {
      // A screen's 32-bit rows, more than one band, on several threads both ways.
      {1920, 1080, 1920 * 4, 1920 * 4, 1920 * 4, 8, 8},
      // Packed on one thread, unpacked on many, and the other way round.
      {1000, 777, 4000, 4000, 4000, 1, 6},
      {1000, 777, 4000, 4000, 4000, 6, 1},
      // Padded rows in and out: only each row's own bytes count.
      {333, 517, 999, 1024, 1008, 3, 4},
      // One row; and a row longer than a band.
      {7, 1, 21, 24, 21, 4, 4},
      {300000, 3, 1200000, 1200000, 1200000, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<unsigned char> in = rowsOf(c.strideIn, c.height, c.width);
    CompressedPicture copy;
    ASSERT_TRUE(
        compressPicture(in.data(), c.strideIn, c.width, c.height, c.rowBytes, c.threadsIn, copy));
    EXPECT_EQ(copy.width, c.width);
    EXPECT_EQ(copy.height, c.height);
    std::vector<unsigned char> out(c.strideOut * static_cast<size_t>(c.height), 0xee);
    ASSERT_TRUE(decompressPicture(copy, out.data(), c.strideOut, c.threadsOut));
    EXPECT_TRUE(sameRows(in, c.strideIn, out, c.strideOut, c.rowBytes, c.height));
    // The padding between rows is left as it was.
    if (c.strideOut > c.rowBytes) {
      EXPECT_EQ(out[c.rowBytes], 0xee);
    }
  }
}

TEST(CompressedCopiesTest, FlatPicturesPackSmall) {
  const std::vector<unsigned char> flat(1920 * 4 * 1080, 0x33);
  CompressedPicture copy;
  ASSERT_TRUE(compressPicture(flat.data(), 1920 * 4, 1920, 1080, 1920 * 4, 4, copy));
  EXPECT_LT(copy.bytes(), flat.size() / 50);
}

TEST(CompressedCopiesTest, ADamagedCopyIsRefused) {
  const std::vector<unsigned char> in = rowsOf(800 * 4, 600, 1);
  CompressedPicture good;
  ASSERT_TRUE(compressPicture(in.data(), 800 * 4, 800, 600, 800 * 4, 2, good));
  ASSERT_GT(good.bands.size(), 1u);
  std::vector<std::function<void(CompressedPicture&)>> damages = {
      [](CompressedPicture& c) { c.bands.back().resize(c.bands.back().size() / 2); },
      [](CompressedPicture& c) { c.bands.pop_back(); },
      [](CompressedPicture& c) { c.bands[0].assign(c.bands[0].size(), '\xff'); },
      [](CompressedPicture& c) { c.bands[0].clear(); },
      [](CompressedPicture& c) { c.bandRows = 0; },
      [](CompressedPicture& c) {
        c.bands[1] = c.bands[0];
        c.bands[0] = c.bands.back();
      },
  };
  for (size_t i = 0; i < damages.size(); ++i) {
    CompressedPicture copy = good;
    damages[i](copy);
    std::vector<unsigned char> out(in.size());
    EXPECT_FALSE(decompressPicture(copy, out.data(), 800 * 4, 3)) << "damage " << i;
  }
}

CacheKey key(const std::string& name) { return {name, 1, 1, "1:1", "Scale", "8x8"}; }

// A copy of about kilobytes KiB: flat rows pack to almost nothing, noise to its size.
CompressedPicture copyOf(size_t kilobytes) {
  const std::vector<unsigned char> rows = rowsOf(1024, static_cast<int>(kilobytes), 7);
  CompressedPicture copy;
  compressPicture(rows.data(), 1024, 256, static_cast<int>(kilobytes), 1024, 1, copy);
  return copy;
}

TEST(CompressedCopiesTest, TheCopyUsedLongestAgoGoesFirst) {
  const size_t each = copyOf(64).bytes();
  CompressedCopies copies(3 * each + each / 2);
  for (const char* name : {"a", "b", "c"}) copies.keep(key(name), copyOf(64));
  EXPECT_EQ(copies.size(), 3u);
  ASSERT_TRUE(copies.find(key("a")));
  copies.keep(key("d"), copyOf(64));
  EXPECT_EQ(copies.size(), 3u);
  EXPECT_FALSE(copies.find(key("b"))) << "b was used longest ago";
  for (const char* name : {"a", "c", "d"}) EXPECT_TRUE(copies.find(key(name))) << name;
  EXPECT_LE(copies.bytes(), 3 * each + each / 2);
  // Another copy of a picture replaces its first.
  copies.keep(key("a"), copyOf(64));
  EXPECT_EQ(copies.size(), 3u);
}

TEST(CompressedCopiesTest, SpareCopiesGoBeforeAnyPicturesOnlyCopy) {
  const size_t each = copyOf(64).bytes();
  CompressedCopies copies(3 * each + each / 2);
  for (const char* name : {"a", "b", "c"}) copies.keep(key(name), copyOf(64));
  // c's picture is back in the server; a was used longest ago but is its picture's only copy.
  copies.markSpare(key("c"), true);
  EXPECT_EQ(copies.spareCount(), 1u);
  copies.keep(key("d"), copyOf(64));
  EXPECT_FALSE(copies.holds(key("c"))) << "the spare copy goes first";
  for (const char* name : {"a", "b", "d"}) EXPECT_TRUE(copies.holds(key(name))) << name;
  EXPECT_EQ(copies.spareCount(), 0u);
  // Needed again once its picture leaves the server: then the rule is the one used longest ago.
  copies.markSpare(key("a"), true);
  copies.markSpare(key("a"), false);
  copies.keep(key("e"), copyOf(64));
  EXPECT_FALSE(copies.holds(key("a")));
  for (const char* name : {"b", "d", "e"}) EXPECT_TRUE(copies.holds(key(name))) << name;
}

TEST(CompressedCopiesTest, TheBudgetBoundsWhatIsKept) {
  const size_t each = copyOf(64).bytes();
  CompressedCopies copies(2 * each);
  copies.keep(key("big"), copyOf(200));
  EXPECT_EQ(copies.size(), 0u) << "a copy alone over the budget is not kept";
  for (const char* name : {"a", "b", "c", "d"}) copies.keep(key(name), copyOf(64));
  EXPECT_EQ(copies.size(), 2u);
  EXPECT_LE(copies.bytes(), 2 * each);
  copies.setBudget(each);
  EXPECT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies.find(key("d")));
  copies.setBudget(0);
  EXPECT_EQ(copies.size(), 0u);
  EXPECT_EQ(copies.bytes(), 0u);
}

TEST(CompressedCopiesTest, KeepOnlyAndForgetGiveUpTheirCopies) {
  CompressedCopies copies(1 << 30);
  for (const char* name : {"a", "b", "c"}) copies.keep(key(name), copyOf(8));
  copies.keepOnly({key("a"), key("c"), key("z")});
  EXPECT_FALSE(copies.find(key("b")));
  const std::shared_ptr<const CompressedPicture> held = copies.find(key("a"));
  copies.forget(key("a"));
  EXPECT_FALSE(copies.holds(key("a")));
  EXPECT_EQ(held->height, 8) << "a copy given up stays whole for whoever holds it";
  EXPECT_TRUE(copies.find(key("c")));
  EXPECT_EQ(copies.size(), 1u);
}

}  // namespace
}  // namespace marvot
