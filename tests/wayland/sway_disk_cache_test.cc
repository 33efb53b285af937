// The first show of a Wayland login from the pictures kept on disk: each output's picture
// comes from its file, pixel for pixel as the file holds it, not from its photo.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/headless_sway.h"
#include "tests/support/temp_dir.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessSway;
using testsupport::waitUntilByClock;

std::vector<std::string> keptPictures(const std::string& folder) {
  std::vector<std::string> pictures;
  for (const std::string& name : testsupport::folderEntries(folder))
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".picture") == 0)
      pictures.push_back(folder + "/" + name);
  return pictures;
}

// A colour of its own for each pixel and each picture, so that a show that decoded the
// photo, or lost, moved or converted a pixel, is told from the file.
Rgb paintedAt(int x, int y, int salt) {
  return static_cast<Rgb>((x * 5 + y + salt) & 0xff) << 16 |
         static_cast<Rgb>((y * 3 + salt * 40) & 0xff) << 8 | static_cast<Rgb>((x ^ y) & 0xff);
}

struct Painted {
  int width = 0, height = 0, salt = 0;
};

// Paints the pixels of the picture file at path, in place and in the file's own 32-bit
// pixels, with paintedAt; its header and owner stay. The size is the header's.
Painted paintKeptPicture(const std::string& path, int salt) {
  std::string text = testsupport::readFile(path);
  Painted painted;
  painted.salt = salt;
  const size_t line = text.find('\n');
  if (line == std::string::npos ||
      std::sscanf(text.c_str() + line + 1, "%d %d", &painted.width, &painted.height) != 2)
    return {};
  const size_t pixels = static_cast<size_t>(painted.width) * painted.height * 4;
  if (text.size() <= pixels) return {};
  const size_t start = text.size() - pixels;
  for (int y = 0; y < painted.height; ++y)
    for (int x = 0; x < painted.width; ++x) {
      const std::uint32_t value = paintedAt(x, y, salt);
      std::memcpy(&text[start + (static_cast<size_t>(y) * painted.width + x) * 4], &value, 4);
    }
  testsupport::writeFile(path, text);
  return painted;
}

// How many pixels of output differ from painted; -1 when its size differs.
int pixelsNotPainted(const HeadlessSway& sway, const std::string& output, const Painted& painted) {
  const testsupport::Screenshot shot = testsupport::capture(sway, output);
  if (shot.width != painted.width || shot.height != painted.height) return -1;
  int wrong = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) != paintedAt(x, y, painted.salt)) ++wrong;
  return wrong;
}

TEST(SwayDiskCache, EachOutputsFirstShowComesPixelForPixelFromItsFile) {
  HeadlessSway sway;
  writeSolid(sway, "red.ppm", 32, 32, kRed);
  writeSolid(sway, "green.ppm", 32, 32, kGreen);
  setList(sway, {"Stretch : red.ppm", "Stretch : green.ppm"});
  sway.setMode("HEADLESS-1", 640, 480);
  const std::string second = sway.addOutput(320, 200);
  sway.showWorkspace(second, "2");
  sway.showWorkspace("HEADLESS-1", "1");
  const Outcome first = runMarvot(sway);
  ASSERT_EQ(first.status, 0) << first.errors;
  ASSERT_TRUE(shows(sway, "HEADLESS-1", kRed));
  ASSERT_TRUE(shows(sway, second, kGreen));
  // The watcher keeps both outputs' pictures once they are up.
  const std::string folder = sway / ".cache/marvot";
  ASSERT_TRUE(waitUntilByClock(10000, [&] { return keptPictures(folder).size() == 2; }))
      << keptPictures(folder).size() << " pictures in " << folder;

  // The session's end, as far as marvot knows: its watcher is stopped.
  for (pid_t watcher : sway.processes("marvot")) kill(watcher, SIGTERM);
  ASSERT_TRUE(waitUntilByClock(10000, [&] { return sway.processes("marvot").empty(); }));
  std::vector<Painted> painted;
  for (const std::string& path : keptPictures(folder))
    painted.push_back(paintKeptPicture(path, static_cast<int>(painted.size()) + 1));
  ASSERT_EQ(painted.size(), 2u);

  const Outcome again = runMarvot(sway);
  ASSERT_EQ(again.status, 0) << again.errors;
  for (const Painted& picture : painted) {
    const std::string output = picture.width == 640 ? "HEADLESS-1" : second;
    SCOPED_TRACE(output);
    EXPECT_TRUE(
        waitUntilByClock(10000, [&] { return pixelsNotPainted(sway, output, picture) == 0; }))
        << pixelsNotPainted(sway, output, picture) << " pixels differ";
  }
}

}  // namespace
}  // namespace waylandtest
