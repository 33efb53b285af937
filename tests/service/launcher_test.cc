// `marvot` as the editor runs it, racing what the user does meanwhile: a switch while it
// draws, a server with no other client, and a small budget from the very first show.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/command.h"
#include "tests/service/service_support.h"
#include "tests/support/child.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

constexpr Rgb kYellow = 0xffff00, kMagenta = 0xff00ff, kCyan = 0x00ffff, kGrey = 0x808080;

void solid(const std::string& path, Rgb colour, int width, int height) {
  writePpm(path, width, height, [&](int, int) { return colour; });
}

// The current desktop as the window manager has it.
int currentDesktop() {
  const auto listed = common::captureProgram({"wmctrl", "-d"});
  const size_t star = listed.output.find(" * ");
  if (star == std::string::npos) return -1;
  const size_t line = listed.output.rfind('\n', star);
  return std::stoi(listed.output.substr(line == std::string::npos ? 0 : line + 1));
}

testsupport::Launch marvotLaunch() {
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  return launch;
}

class QuickSwitch : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    display_.startWindowManager({"one", "two", "three", "four"});
    writeImages({kRed, kGreen, kBlue, kWhite});
  }
  // Images large enough that drawing one takes a while.
  void writeImages(const std::vector<Rgb>& colours) {
    std::vector<std::string> entries;
    for (size_t d = 0; d < colours.size(); ++d) {
      const std::string image = home_ / ("d" + std::to_string(d) + ".ppm");
      solid(image, colours[d], 2400, 1800);
      entries.push_back("Scale : " + image);
    }
    home_.setList(entries);
  }
  // marvot started on desktop 0, and desktop 2 chosen delayMs later.
  void switchWhileItDraws(int delayMs) {
    switchDesktop(0);
    ASSERT_TRUE(testsupport::waitUntil(5000, [] { return currentDesktop() == 0; }));
    testsupport::Child marvot(marvotLaunch());
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    switchDesktop(2);
    EXPECT_GE(marvot.waitForExit(30000), 0);
  }
  // The root ends on colour, and stays there.
  void endsOn(Rgb colour, const char* what) {
    EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return pixelAt(100, 100) == colour; }))
        << what << ", switch " << GetParam() << " ms after the start";
    usleep(500000);
    EXPECT_EQ(pixelAt(100, 100), colour) << what << ", later";
  }

  Home home_;
  testsupport::VirtualDisplay display_{640, 480};
};

TEST_P(QuickSwitch, TheRootEndsOnTheCurrentDesktop) {
  switchWhileItDraws(GetParam());
  endsOn(kBlue, "first start");
  // As Apply does while the watcher runs, once it holds every desktop's picture.
  sleep(1);
  switchWhileItDraws(GetParam());
  endsOn(kBlue, "with the watcher running");
  // And when every image is new, so that each must be drawn again.
  writeImages({kCyan, kMagenta, kYellow, kGrey});
  switchWhileItDraws(GetParam());
  endsOn(kYellow, "with the watcher running, every image new");
  EXPECT_EQ(watchers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Delays, QuickSwitch, ::testing::Values(0, 15, 30, 60, 90),
                         [](const auto& test) { return std::to_string(test.param) + "ms"; });

TEST(Launcher, TheBudgetHoldsFromTheFirstShowOn) {
  Home home;
  // 1024 × 768 × 4 bytes is 3 MiB a picture: 7 MiB holds two.
  testsupport::writeFile(home / ".desktop.conf", "Run=on\nCacheMiB=7\n");
  testsupport::VirtualDisplay display(1024, 768);
  std::vector<std::string> names, entries;
  for (int d = 0; d < 16; ++d) {
    names.push_back("d" + std::to_string(d));
    const std::string image = home / ("d" + std::to_string(d) + ".ppm");
    solid(image, 0x101010 * static_cast<Rgb>(d % 15 + 1), 64, 48);
    entries.push_back("Scale : " + image);
  }
  display.startWindowManager(names);
  home.setList(entries);
  const long long others = pixmapBytes();
  const long long budget = 7LL << 20;
  for (const char* when : {"after the start", "after Apply"}) {
    ASSERT_EQ(runMarvot().status, 0) << when;
    for (int look = 0; look < 20; ++look) {
      EXPECT_LE(pixmapBytes() - others, budget) << when << ", look " << look;
      usleep(100000);
    }
    home.setList(entries);
  }
}

TEST(Launcher, ABareServerKeepsTheFirstWallpaperAndAWindowManagerIsFollowedLater) {
  Home home;
  testsupport::VirtualDisplay display(320, 200, 24, {}, true);
  const Rgb colours[] = {kRed, kGreen, kBlue};
  std::vector<std::string> entries;
  for (int d = 0; d < 3; ++d) {
    const std::string image = home / ("d" + std::to_string(d) + ".ppm");
    solid(image, colours[d], 16, 10);
    entries.push_back("Tile : " + image);
  }
  home.setList(entries);
  ASSERT_EQ(runMarvot().status, 0);
  // Nothing else holds the server: had it reset when marvot ended, all would be gone.
  sleep(1);
  EXPECT_NE(rootPixmap("_XROOTPMAP_ID"), 0u);
  EXPECT_EQ(pixelAt(100, 100), kRed);
  display.startWindowManager({"one", "two", "three"});
  for (int d : {1, 2, 0}) {
    switchDesktop(d);
    EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return pixelAt(100, 100) == colours[d]; }))
        << "desktop " << d;
  }
}

}  // namespace
