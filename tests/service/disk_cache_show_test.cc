// The first show of a login as a user sees it: the picture kept on disk from the last
// one, never once the image has changed since.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdint>
#include <cstring>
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

// A colour of its own for each pixel, so that a show that lost, moved or converted one
// is told from the picture.
Rgb paintedAt(int x, int y) {
  return static_cast<Rgb>((x * 5 + y) & 0xff) << 16 | static_cast<Rgb>((y * 3) & 0xff) << 8 |
         static_cast<Rgb>((x ^ y) & 0xff);
}

// The pixels of the one picture file the service keeps for this home, painted with
// paintedAt in the file's own 32-bit pixels, its header as it was: a show that then gives
// those colours read the file.
void paintKeptPicture(const Home& home) {
  const std::string folder = home / ".cache/marvot";
  // Written after marvot has ended, by a child of its own, and renamed into place whole.
  ASSERT_TRUE(testsupport::waitUntilByClock(10000, [&] { return !keptPictures(folder).empty(); }))
      << "no picture in " << folder;
  const std::vector<std::string> pictures = keptPictures(folder);
  ASSERT_EQ(pictures.size(), 1u) << "more than one picture in " << folder;
  const std::string picture = pictures[0];
  std::string text = testsupport::readFile(picture);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight * 4;
  ASSERT_GT(text.size(), pixels);
  const size_t start = text.size() - pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t value = paintedAt(x, y);
      std::memcpy(&text[start + (static_cast<size_t>(y) * kWidth + x) * 4], &value, 4);
    }
  testsupport::writeFile(picture, text);
}

// How many pixels of the root differ from paintedAt (a depth-24 screen shows every colour).
int pixelsNotPainted() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  int wrong = image ? 0 : -1;
  for (int y = 0; image && y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if ((XGetPixel(image, x, y) & 0xffffff) != paintedAt(x, y)) ++wrong;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return wrong;
}

// A login: a display of its own, marvot run once; the colour its root then shows, and
// how many of its pixels differ from the painted picture.
struct Login {
  Rgb middle = kBlack;
  int notPainted = -1;
};

Login firstShowOfALogin() {
  testsupport::VirtualDisplay display(kWidth, kHeight);
  Login login;
  if (runMarvot().status != 0) return login;
  login.middle = pixelAt(kWidth / 2, kHeight / 2);
  login.notPainted = pixelsNotPainted();
  return login;
}

TEST(DiskCacheShow, TheFirstShowComesFromDiskUntilTheImageChanges) {
  Home home;
  const std::string image = home / "sea.ppm";
  writePpm(image, kWidth / 2, kHeight / 2, [](int, int) { return kRed; });
  home.setList({"Scale : " + image});
  EXPECT_EQ(firstShowOfALogin().middle, kRed);
  paintKeptPicture(home);
  // Pixel for pixel what the file holds.
  EXPECT_EQ(firstShowOfALogin().notPainted, 0);
  // The same pixels in a new file: the picture is decoded from it again.
  const std::string replacement = home / "sea.new";
  writePpm(replacement, kWidth / 2, kHeight / 2, [](int, int) { return kRed; });
  ASSERT_EQ(rename(replacement.c_str(), image.c_str()), 0);
  EXPECT_EQ(firstShowOfALogin().middle, kRed);
  // And kept beside the old one, whose image is gone.
  EXPECT_TRUE(testsupport::waitUntilByClock(
      10000, [&] { return keptPictures(home / ".cache/marvot").size() == 2; }));
}

}  // namespace
