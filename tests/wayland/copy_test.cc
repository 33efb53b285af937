// The real marvot on a headless sway: a picture given up for the budget comes back from
// its compressed copy, pixel for pixel as it was first shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/headless_sway.h"
#include "tests/support/virtual_display.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessSway;

constexpr int kWidth = 320, kHeight = 240;
constexpr int kPictures = 6;

// A PPM of noise, and its pixels as 0xRRGGBB values.
std::vector<Rgb> writeNoise(const HeadlessSway& sway, const std::string& name, unsigned seed) {
  std::string data = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<Rgb> pixels;
  unsigned state = seed * 2654435761u + 1;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    state = state * 1103515245u + 12345u;
    const Rgb pixel = state >> 8 & 0xffffff;
    pixels.push_back(pixel);
    data += static_cast<char>(pixel >> 16);
    data += static_cast<char>(pixel >> 8 & 0xff);
    data += static_cast<char>(pixel & 0xff);
  }
  writeHomeFile(sway, name, data);
  return pixels;
}

bool showsPixels(const HeadlessSway& sway, const std::vector<Rgb>& pixels) {
  return testsupport::waitUntilByClock(
      10000, [&] { return testsupport::capture(sway, "HEADLESS-1").pixels == pixels; });
}

TEST(SwayCopyTest, APictureGivenUpComesBackFromItsCopyNotItsPhoto) {
  HeadlessSway sway;
  sway.setMode("HEADLESS-1", kWidth, kHeight);
  std::vector<std::string> entries;
  std::vector<std::vector<Rgb>> first;
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "noise" + std::to_string(i) + ".ppm";
    first.push_back(writeNoise(sway, name, static_cast<unsigned>(i)));
    entries.push_back("Stretch : " + name);
  }
  setList(sway, entries);
  // The budget holds three of these pictures and their copies three more; nothing on disk.
  writeHomeFile(sway, ".desktop.conf", "Run=on\nCacheMiB=1\nDiskCacheMiB=0\n");
  ASSERT_EQ(runMarvot(sway).status, 0);
  for (int i = 0; i < kPictures; ++i) {
    sway.showWorkspace("HEADLESS-1", std::to_string(i + 1));
    ASSERT_TRUE(showsPixels(sway, first[i])) << "workspace " << i + 1;
  }
  // Each photo rewritten in place with other pixels, of the same size and with its old
  // modification time: its key is the same, so only a picture rendered again from the photo
  // would show the new pixels.
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = sway / ("noise" + std::to_string(i) + ".ppm");
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    writeNoise(sway, "noise" + std::to_string(i) + ".ppm", static_cast<unsigned>(i + 100));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  }
  for (int workspace : {3, 1, 5, 2, 6, 4, 1}) {
    sway.showWorkspace("HEADLESS-1", std::to_string(workspace));
    EXPECT_TRUE(showsPixels(sway, first[workspace - 1])) << "workspace " << workspace;
  }
}

}  // namespace
}  // namespace waylandtest
