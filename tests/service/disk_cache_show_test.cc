// The first show of a login as a user sees it: the picture kept on disk from the last
// one, never once the image has changed since.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

constexpr int kWidth = 320, kHeight = 200;

std::vector<std::string> keptPictures(const std::string& folder) {
  std::vector<std::string> pictures;
  for (const std::string& name : testsupport::folderEntries(folder))
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".picture") == 0)
      pictures.push_back(folder + "/" + name);
  return pictures;
}

// The pixels of the one picture file the service keeps for this home, painted colour,
// its header as it was: a show that then gives colour read the file.
void paintKeptPicture(const Home& home, Rgb colour) {
  const std::string folder = home / ".cache/marvot";
  // Written after marvot has ended, by a child of its own, and renamed into place whole.
  ASSERT_TRUE(testsupport::waitUntilByClock(10000, [&] { return !keptPictures(folder).empty(); }))
      << "no picture in " << folder;
  const std::vector<std::string> pictures = keptPictures(folder);
  ASSERT_EQ(pictures.size(), 1u) << "more than one picture in " << folder;
  const std::string picture = pictures[0];
  std::string text = testsupport::readFile(picture);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight * 3;
  ASSERT_GT(text.size(), pixels);
  for (size_t at = text.size() - pixels; at < text.size(); at += 3) {
    text[at] = static_cast<char>(colour >> 16);
    text[at + 1] = static_cast<char>(colour >> 8 & 0xff);
    text[at + 2] = static_cast<char>(colour & 0xff);
  }
  testsupport::writeFile(picture, text);
}

// A login: a display of its own, marvot run once, the colour its root then shows.
Rgb firstShowOfALogin() {
  testsupport::VirtualDisplay display(kWidth, kHeight);
  if (runMarvot().status != 0) return kBlack;
  return pixelAt(kWidth / 2, kHeight / 2);
}

TEST(DiskCacheShow, TheFirstShowComesFromDiskUntilTheImageChanges) {
  Home home;
  const std::string image = home / "sea.ppm";
  writePpm(image, kWidth / 2, kHeight / 2, [](int, int) { return kRed; });
  home.setList({"Scale : " + image});
  EXPECT_EQ(firstShowOfALogin(), kRed);
  paintKeptPicture(home, kBlue);
  EXPECT_EQ(firstShowOfALogin(), kBlue);
  // The same pixels in a new file: the picture is decoded from it again.
  const std::string replacement = home / "sea.new";
  writePpm(replacement, kWidth / 2, kHeight / 2, [](int, int) { return kRed; });
  ASSERT_EQ(rename(replacement.c_str(), image.c_str()), 0);
  EXPECT_EQ(firstShowOfALogin(), kRed);
  // And kept beside the old one, whose image is gone.
  EXPECT_TRUE(testsupport::waitUntilByClock(
      10000, [&] { return keptPictures(home / ".cache/marvot").size() == 2; }));
}

}  // namespace
