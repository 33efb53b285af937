// The watcher's cache of rendered wallpapers, as a user sees it: after every kind of
// change each desktop shows its own picture, never a stale one; other setters in between
// break nothing and leave nothing behind; a small budget still serves every desktop.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <algorithm>

#include "common/command.h"
#include "tests/service/service_support.h"
#include "tests/support/child.h"
#include "tests/support/real_display.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;

constexpr Rgb kYellow = 0xffff00, kMagenta = 0xff00ff, kCyan = 0x00ffff;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Switches desktops as wmctrl -s does, without a process per switch, and reads the root.
class Switcher {
 public:
  Switcher() : display_(XOpenDisplay(nullptr)) {}
  void request(int desktop) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = DefaultRootWindow(display_.get());
    event.xclient.message_type = XInternAtom(display_.get(), "_NET_CURRENT_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = desktop;
    XSendEvent(display_.get(), DefaultRootWindow(display_.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_.get());
  }
  // True once the root shows colour at (x, y).
  bool shows(Rgb colour, int x = 100, int y = 100) {
    return testsupport::waitUntil(10000, [&] { return pixelAt(x, y) == colour; });
  }
  bool switchTo(int desktop, Rgb colour) {
    request(desktop);
    return shows(colour);
  }
  // The pictures marvot holds in the server, by the tags beside them.
  int heldPictures() {
    Display* d = display_.get();
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // Under a grab, so that no tag window goes between listing and reading it.
    XGrabServer(d);
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    int held = 0;
    for (unsigned i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, remaining = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], XInternAtom(d, "_MARVOT_HELD", False), 0, 3, False,
                             XA_INTEGER, &type, &format, &items, &remaining, &data) == Success &&
          items == 3)
        ++held;
      if (data) XFree(data);
    }
    XUngrabServer(d);
    XFlush(d);
    if (children) XFree(children);
    return held;
  }

 private:
  std::unique_ptr<Display, DisplayCloser> display_;
};

void solid(const std::string& path, Rgb colour, int width = 16, int height = 10) {
  writePpm(path, width, height, [&](int, int) { return colour; });
}

class Cache : public ::testing::Test {
 protected:
  // Four desktops, each its own colour; the images have the screen's proportions.
  void SetUp() override {
    display_.startWindowManager({"one", "two", "three", "four"});
    std::vector<std::string> entries;
    for (int d = 0; d < 4; ++d) {
      solid(image(d), colours_[d]);
      entries.push_back("Scale : " + image(d));
    }
    home_.setList(entries);
    ASSERT_EQ(runMarvot().status, 0);
    ASSERT_TRUE(testsupport::waitUntil(5000, [] { return watchers().size() == 1; }));
    watcher_ = watchers()[0];
  }
  std::string image(int d) { return home_ / ("desktop" + std::to_string(d) + ".ppm"); }
  // Every desktop once, in an order that differs from the last, shows its colour.
  void everyDesktopRight(const char* after) {
    for (int d : {1, 3, 0, 2, 1, 0})
      EXPECT_TRUE(switcher_.switchTo(d, colours_[d])) << after << ", desktop " << d;
  }

  Home home_;
  testsupport::VirtualDisplay display_{320, 200};
  Switcher switcher_;
  Rgb colours_[4] = {kRed, kGreen, kBlue, kWhite};
  int watcher_ = 0;
};

TEST_F(Cache, EveryChangeIsShownNeverAStalePicture) {
  everyDesktopRight("at first");
  // Each desktop's picture held, so a stale one would be at hand for every change below.
  ASSERT_TRUE(testsupport::waitUntil(10000, [&] { return switcher_.heldPictures() == 4; }));

  // The list edited: desktop 1 names another image, desktop 3 the same image as desktop 0.
  solid(home_ / "yellow.png", kYellow);
  home_.setList({"Scale : " + image(0), "Scale : " + (home_ / "yellow.png"), "Scale : " + image(2),
                 "Scale : " + image(0)});
  colours_[1] = kYellow;
  colours_[3] = kRed;
  everyDesktopRight("after a list edit");

  // An image file rewritten in place, same name, same size.
  solid(image(2), kMagenta);
  colours_[2] = kMagenta;
  everyDesktopRight("after an image changed");

  // The settings changed: the budget first holds only the picture shown, then all again.
  testsupport::writeFile(home_ / ".desktop.conf", "Run=on\nCacheMiB=0\n");
  everyDesktopRight("with no room to spare");
  EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return switcher_.heldPictures() == 1; }))
      << switcher_.heldPictures() << " held";
  testsupport::writeFile(home_ / ".desktop.conf", "Run=on\nCacheMiB=64\n");
  everyDesktopRight("with room again");
  // Desktops 0 and 3 share one picture.
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return switcher_.heldPictures() == 3; }))
      << switcher_.heldPictures() << " held";
  EXPECT_FALSE(processGone(watcher_));
}

TEST_F(Cache, OtherSettersBetweenSwitchesNeitherEndTheWatcherNorLeak) {
  solid(home_ / "cyan.ppm", kCyan, 32, 20);
  const std::vector<std::vector<std::string>> setters = {
      {"hsetroot", "-solid", "#ffff00"},
      {"feh", "--no-fehbg", "--bg-fill", home_ / "cyan.ppm"},
  };
  int clients = 0;
  for (int i = 1; i <= 1000; ++i) {
    const int desktop = i % 4;
    ASSERT_TRUE(switcher_.switchTo(desktop, colours_[desktop])) << "switch " << i;
    if (i <= 10 || i % 100 == 0) {
      const auto& setter = setters[i % 2];
      ASSERT_EQ(common::captureProgram(setter).status, 0) << setter[0];
      ASSERT_TRUE(switcher_.shows(i % 2 ? kCyan : kYellow)) << setter[0] << " at switch " << i;
      ASSERT_FALSE(processGone(watcher_)) << setter[0] << " ended the watcher at switch " << i;
    }
    // Counted after a switch of ours, which freed the setter's picture.
    if (i == 11) clients = settledClientCount();
  }
  ASSERT_TRUE(switcher_.switchTo(1, colours_[1]));
  EXPECT_EQ(settledClientCount(), clients) << "after 10 switches " << clients << " clients";
  EXPECT_LE(switcher_.heldPictures(), 4);
}

// Some setters draw into the pixmap the root names, which may be a picture we hold.
TEST_F(Cache, APictureAnotherSetterMayHaveDrawnIntoIsNeverShownAgain) {
  writePng(home_ / "yellow.png", 32, 20, [](int, int) { return 0xffff00ffu; });
  const std::vector<std::vector<std::string>> setters = {
      {"xwallpaper", "--zoom", home_ / "yellow.png"},
      {"feh", "--no-fehbg", "--bg-fill", home_ / "yellow.png"},
      {"hsetroot", "-cover", home_ / "yellow.png"},
  };
  for (const auto& setter : setters)
    for (int round = 0; round < 3; ++round) {
      // Desktops 1 and 0 both shown, so both pictures are held.
      ASSERT_TRUE(switcher_.switchTo(1, colours_[1]));
      ASSERT_TRUE(switcher_.switchTo(0, colours_[0]));
      ASSERT_EQ(common::captureProgram(setter).status, 0) << setter[0];
      ASSERT_TRUE(switcher_.shows(kYellow)) << setter[0];
      EXPECT_TRUE(switcher_.switchTo(1, colours_[1])) << setter[0] << ", round " << round;
      EXPECT_TRUE(switcher_.switchTo(0, colours_[0])) << setter[0] << ", round " << round;
    }
  EXPECT_FALSE(processGone(watcher_));
}

TEST(CacheBudget, TwoPicturesServeFourDesktops) {
  Home home;
  // 1024 × 768 × 4 bytes is 3 MiB a picture: 7 MiB holds two.
  testsupport::writeFile(home / ".desktop.conf", "Run=on\nCacheMiB=7\n");
  testsupport::VirtualDisplay display(1024, 768);
  display.startWindowManager({"one", "two", "three", "four"});
  const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
  std::vector<std::string> entries;
  for (int d = 0; d < 4; ++d) {
    solid(home / ("d" + std::to_string(d) + ".ppm"), colours[d], 32, 24);
    entries.push_back("Scale : " + (home / ("d" + std::to_string(d) + ".ppm")));
  }
  home.setList(entries);
  ASSERT_EQ(runMarvot().status, 0);
  Switcher switcher;
  for (int round = 0; round < 3; ++round)
    for (int d : {1, 2, 3, 0, 2, 1, 3}) {
      EXPECT_TRUE(switcher.switchTo(d, colours[d])) << "round " << round << ", desktop " << d;
      EXPECT_TRUE(testsupport::waitUntil(2000, [&] { return switcher.heldPictures() <= 2; }))
          << switcher.heldPictures() << " held, round " << round << ", desktop " << d;
    }
}

// Openbox on a real X server, whose screen can change under the watcher.
class WindowManager {
 public:
  explicit WindowManager(int desktops) {
    std::string rc =
        "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
        "<desktops><number>" +
        std::to_string(desktops) +
        "</number><popupTime>0</popupTime></desktops>\n"
        "</openbox_config>\n";
    testsupport::writeFile(dir_ / "rc.xml", rc);
    testsupport::Launch launch;
    launch.argv = {"openbox", "--config-file", dir_ / "rc.xml"};
    child_ = std::make_unique<testsupport::Child>(launch);
    testsupport::waitUntil(10000, [&] {
      const auto listed = common::captureProgram({"wmctrl", "-d"});
      return listed.status == 0 &&
             std::count(listed.output.begin(), listed.output.end(), '\n') == desktops;
    });
  }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::Child> child_;
};

TEST(CacheScreen, APictureMadeForAnotherScreenIsNeverShown) {
  Home home;
  testsupport::RealDisplay display(640, 400);
  WindowManager manager(2);
  // Desktop 0: a 2:1 picture; desktop 1: a square one. In Scale both leave black bars that
  // move with the screen's size, and a picture of the old size would be tiled across the new.
  writeQuadrants(home / "wide.ppm", 40, 20);
  writeQuadrants(home / "square.ppm", 20, 20);
  home.setList({"Scale : " + (home / "wide.ppm"), "Scale : " + (home / "square.ppm")});
  ASSERT_EQ(runMarvot().status, 0);
  Switcher switcher;
  struct Look {
    int x, y;
    Rgb colour;
  };
  auto showsAll = [](const std::vector<Look>& looks) {
    return testsupport::waitUntil(5000, [&] {
      for (const Look& l : looks)
        if (pixelAt(l.x, l.y) != l.colour) return false;
      return true;
    });
  };
  // 640 × 400: the wide picture 640 × 320 between bars 40 high; the square 400 × 400
  // between bars 120 wide.
  const std::vector<Look> wideSmall = {{320, 20, kBlack}, {100, 100, kRed}, {600, 340, kWhite}};
  const std::vector<Look> squareSmall = {{60, 200, kBlack}, {150, 250, kBlue}, {500, 100, kGreen}};
  // 1000 × 500: the wide picture fills it; the square is 500 × 500 between bars 250 wide.
  const std::vector<Look> wideLarge = {{100, 100, kRed}, {900, 50, kGreen}, {900, 450, kWhite}};
  const std::vector<Look> squareLarge = {{150, 250, kBlack}, {300, 400, kBlue}, {700, 100, kGreen}};
  EXPECT_TRUE(showsAll(wideSmall));
  switcher.request(1);
  EXPECT_TRUE(showsAll(squareSmall));
  switcher.request(0);
  EXPECT_TRUE(showsAll(wideSmall));
  ASSERT_TRUE(testsupport::waitUntil(10000, [&] { return switcher.heldPictures() == 2; }));

  display.setModeAndMonitors(1000, 500, {});
  EXPECT_TRUE(showsAll(wideLarge));
  switcher.request(1);
  EXPECT_TRUE(showsAll(squareLarge));
  display.setModeAndMonitors(640, 400, {});
  EXPECT_TRUE(showsAll(squareSmall));
  switcher.request(0);
  EXPECT_TRUE(showsAll(wideSmall));
}

}  // namespace
