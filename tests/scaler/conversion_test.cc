/*
 * Pins with tables how vendril's typed width, height and quality become numbers, an output size
 * and one setting for the image library's writer. The rows are independent, and as the loops use
 * EXPECT, a wrong row is reported and the later ones still run. Results that look odd, such as a
 * computed side one pixel longer than the ratio gives, are part of what callers get:
 * vendril_test.cc expects the same sizes in written files.
 */
#include "scaler/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace scaler {
namespace {

// Only the leading number counts: "12abc" reads as 12, and "abc" as 0, so a mistyped side is no
// error at this step.
TEST(ReadNumberTest, Table) {
  const struct {
    const char* text;
    float number;
  } cases[] = {
      {"500", 500}, {"  7", 7},    {"12abc", 12}, {"abc", 0},    {"", 0},
      {"-3", -3},   {"1e3", 1000}, {"0x10", 16},  {"2.5", 2.5f}, {"0.1", 0.1f},
  };
  for (const auto& c : cases) EXPECT_EQ(readNumber(c.text), c.number) << c.text;
}

// The side that limits the image takes the box's value, and the other is the scaled length's whole
// part plus one: 500 * 1080 / 1920 = 281.25 gives 282.
TEST(FitSizeTest, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int sourceWidth, sourceHeight;
    float boxWidth, boxHeight;
    int width, height;
  } cases[] = {
      {1000, 600, 500, 300, 500, 301},  // equal ratios: the computed side gets its pixel
      {1920, 1080, 500, 300, 500, 282},
      {1024, 768, 500, 300, 401, 300},
      {600, 1000, 500, 300, 181, 300},
      {100, 100, 500, 300, 301, 300},   // enlarged
      {1000, 600, 128, 128, 128, 128},  // a square box gives a square image
      {1000, 600, 128.9f, 128.9f, 128, 128},
      {1000, 600, 0, 0, 0, 0},
      {1000, 600, -5, 300, -5, -1},
      {1000, 600, 1e10f, 1e10f, 0, 0},  // beyond a 32-bit int
      {1000, 600, inf, 300, 501, 300},  // a ratio that is no number
      {1000, 600, nan, 300, 501, 300},
      {1000, 600, 500, nan, 0, 0},
      {1, 1, 1000000, 999999, 1000000, 999999},
  };
  for (const auto& c : cases) {
    const Size size = fitSize(c.sourceWidth, c.sourceHeight, c.boxWidth, c.boxHeight);
    EXPECT_EQ(size.width, c.width)
        << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << " " << c.boxHeight;
    EXPECT_EQ(size.height, c.height)
        << c.sourceWidth << "x" << c.sourceHeight << " in " << c.boxWidth << " " << c.boxHeight;
  }
}

// The finite rows up to 110 match (100 - quality) / 10 cut toward zero: 81 gives 1.9, so 1, and
// 101 gives -0.1, so 0. Quality 0 gives 10, one above PNG's highest level.
TEST(PngLevelTest, Table) {
  const struct {
    float quality;
    int level;
  } cases[] = {
      {100, 0},    {91, 0},   {90, 1},  {81, 1},   {20, 8},
      {11, 8},     {10, 9},   {9, 9},   {1, 9},    {0, 10},
      {101, 0},    {110, -1}, {-5, 10}, {9.5f, 9}, {std::numeric_limits<float>::quiet_NaN(), -1},
      {1e30f, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(pngLevel(c.quality), c.level) << c.quality;
}

// Only png uses the computed level. The jpeg, tiff and ico rows carry a level that differs from
// the typed text, to show that the text is what gets passed on.
TEST(SaveOptionForTest, Table) {
  const struct {
    const char* type;
    const char* quality;
    int level;
    const char* key;
    const char* value;
  } cases[] = {
      {"png", "9", 9, "compression", "9"},
      {"png", "0", 10, "compression", "10"},
      {"png", "110", -1, "compression", "-1"},
      {"jpeg", "75", 2, "quality", "75"},
      {"jpeg", "075x", 9, "quality", "075x"},  // as typed, unchecked
      {"tiff", "1", 9, "compression", "1"},
      {"ico", "32", 6, "depth", "32"},
      {"bmp", "100", 0, "", ""},
  };
  for (const auto& c : cases) {
    const SaveOption option = saveOptionFor(c.type, c.quality, c.level);
    EXPECT_EQ(option.key, c.key) << c.type;
    EXPECT_EQ(option.value, c.value) << c.type;
  }
}

// The depth is compared as text, not as a number, so "32.0" is refused though it equals 32.
TEST(SettingRefusalTest, Table) {
  const struct {
    const char* type;
    const char* quality;
    const char* refusal;
  } cases[] = {
      {"ico", "16", ""},
      {"ico", "24", ""},
      {"ico", "32", ""},
      {"ico", "7", "ICO depth must be 16, 24 or 32, not 7"},
      {"ico", "32.0", "ICO depth must be 16, 24 or 32, not 32.0"},
      {"ico", "", "ICO depth must be 16, 24 or 32, not "},
      {"png", "7", ""},
      {"tiff", "99", ""},  // the library's writer judges the rest
  };
  for (const auto& c : cases) EXPECT_EQ(settingRefusal(c.type, c.quality), c.refusal) << c.quality;
}

}  // namespace
}  // namespace scaler
