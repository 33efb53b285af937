/*
 * Builds a small PNG in memory and feeds whole, truncated and foreign byte strings to
 * common::PngEnd in pieces, then compares its two answers with a table. Each case and step size
 * gets a fresh PngEnd, so no state carries over.
 */
#include "common/png_end.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string big32(unsigned long v) {
  // Highest byte first, as PNG stores lengths: 70000 becomes 00 01 11 70.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
  // The check sum is four filler bytes, so these cases pass only while PngEnd doesn't verify it.
  return big32(data.size()) + type + data + "crc4";
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kWhole = kSignature + chunk("IHDR", std::string(13, '\0')) +
                           chunk("IDAT", std::string(70000, 'x')) + chunk("IEND", "");

struct Fed {
  bool cutShort;
  bool settled;
};

// The bytes given in pieces of step bytes, as a reader's buffer gives them.
Fed feed(const std::string& bytes, size_t step) {
  common::PngEnd end;
  for (size_t at = 0; at < bytes.size(); at += step) {
    const std::string piece = bytes.substr(at, step);
    end.take(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  }
  return {end.cutShort(), end.settled()};
}

TEST(PngEndTest, AFileIsCutShortUntilItsEndChunk) {
  const struct {
    std::string name;
    std::string bytes;
    // Both false means undecided: too few bytes to tell a PNG from something else.
    bool cutShort, settled;
  } cases[] = {
      {"whole", kWhole, false, true},
      {"whole and more", kWhole + "trailing bytes", false, true},
      {"in the signature", kWhole.substr(0, 5), false, false},
      {"after the signature", kSignature, true, false},
      {"in the data", kWhole.substr(0, 40000), true, false},
      {"in the end chunk's length", kWhole.substr(0, kWhole.size() - 10), true, false},
      {"before the end chunk's check sum", kWhole.substr(0, kWhole.size() - 4), false, true},
      {"no PNG", "GIF89a and the rest of a picture", false, true},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    // Step 1 splits every multi-byte field across calls; 65536 still splits the 70057-byte whole
    // file in two.
    for (size_t step : {size_t{1}, size_t{7}, size_t{65536}}) {
      const Fed fed = feed(c.bytes, step);
      EXPECT_EQ(fed.cutShort, c.cutShort) << c.name << " in steps of " << step;
      EXPECT_EQ(fed.settled, c.settled) << c.name << " in steps of " << step;
    }
  }
}

}  // namespace
