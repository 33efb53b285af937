// The watcher's store of rendered wallpapers on a real server: each picture rendered
// once and then swapped in, within its budget, beside other setters, without waiting
// for what it renders ahead, and nothing left behind.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/x11/wallpaper_store.h"
// clang-format on

#include <poll.h>

#include <future>
#include <map>

#include "common/command.h"
#include "service/x11/x_errors.h"
#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;
using marvot::Picture;
using marvot::PixbufPtr;

constexpr int kWidth = 320, kHeight = 200;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    XInitThreads();
    marvot::installErrorHandlers();
    connection_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(connection_);
    baseClients_ = clientCount();
  }

  // A solid picture; its key names the colour, and renders are counted per colour.
  // With a gate, its render starts by calling started (when given) and waiting for the gate.
  Picture picture(Rgb colour, std::shared_future<void> gate = {},
                  std::function<void()> started = {}) {
    Picture p;
    p.key = {"colour" + std::to_string(colour), 1, 1, "1:1", "Scale", "320x200"};
    p.width = kWidth;
    p.height = kHeight;
    p.bytes = kBytes;
    p.render = [this, colour, gate, started](const marvot::WallpaperRows&, int,
                                             std::vector<std::string>& messages) {
      if (started) started();
      if (gate.valid()) gate.wait();
      {
        std::lock_guard<std::mutex> lock(countMutex_);
        ++renders_[colour];
      }
      messages.push_back("rendered " + std::to_string(colour));
      PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
      gdk_pixbuf_fill(pixbuf.get(), colour << 8 | 0xff);
      return pixbuf;
    };
    return p;
  }
  int rendersOf(Rgb colour) {
    std::lock_guard<std::mutex> lock(countMutex_);
    return renders_[colour];
  }

  // Runs the store's side of the watcher's loop until condition holds.
  bool collectUntil(marvot::WallpaperStore& store, const std::function<bool()>& condition) {
    for (int i = 0; i < 200; ++i) {
      if (condition()) return true;
      pollfd ready = {store.readyFd(), POLLIN, 0};
      poll(&ready, 1, 50);
      store.collect();
    }
    return condition();
  }

  bool shows(marvot::WallpaperStore& store, Rgb colour) {
    std::vector<std::string> messages;
    return store.show(picture(colour), messages) && pixelAt(kWidth - 1, kHeight - 1) == colour;
  }

  testsupport::VirtualDisplay server_{kWidth, kHeight};
  marvot::DisplayPtr connection_;
  int baseClients_ = 0;
  std::mutex countMutex_;
  std::map<Rgb, int> renders_;
};

TEST_F(Store, RendersEachPictureOnceAheadAndThenOnlySwaps) {
  marvot::WallpaperStore store(connection_.get(), 64 * kBytes);
  // Four desktops, two of them naming the same picture.
  store.plan({picture(kRed), picture(kGreen), picture(kBlue), picture(kRed)});
  ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 3; }));
  for (int round = 0; round < 3; ++round)
    for (Rgb colour : {kRed, kGreen, kBlue, kRed}) EXPECT_TRUE(shows(store, colour)) << colour;
  for (Rgb colour : {kRed, kGreen, kBlue}) EXPECT_EQ(rendersOf(colour), 1) << colour;
  std::vector<std::string> messages;
  ASSERT_TRUE(store.show(picture(kGreen), messages));
  EXPECT_EQ(messages, std::vector<std::string>{"rendered " + std::to_string(kGreen)})
      << "a held picture still says what its rendering said";
  EXPECT_EQ(clientCount(), baseClients_ + 3);
}

TEST_F(Store, BudgetForTwoPicturesAndFourDesktops) {
  marvot::WallpaperStore store(connection_.get(), 2 * kBytes);
  const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
  store.plan({picture(kRed), picture(kGreen), picture(kBlue), picture(kWhite)});
  ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 2; }));
  int clients = 0;
  for (int round = 0; round < 4; ++round) {
    for (int d = 0; d < 4; ++d) {
      EXPECT_TRUE(shows(store, colours[(d * 3 + round) % 4])) << "round " << round << " " << d;
      EXPECT_LE(store.heldCount(), 2u);
    }
    if (round == 1) clients = clientCount();
  }
  EXPECT_EQ(clientCount(), clients);
}

TEST_F(Store, AnotherSetterBetweenSwitchesNeitherBreaksNorLeaks) {
  marvot::WallpaperStore store(connection_.get(), 64 * kBytes);
  store.plan({picture(kRed), picture(kGreen)});
  ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 2; }));
  int clients = 0;
  for (int i = 0; i < 6; ++i) {
    const Rgb colour = i % 2 ? kGreen : kRed;
    ASSERT_TRUE(shows(store, colour)) << i;
    ASSERT_EQ(common::captureProgram({"hsetroot", "-solid", "#0000ff"}).status, 0);
    ASSERT_EQ(pixelAt(0, 0), kBlue);
    // What the watcher does on the root's property change.
    store.rootChanged(true);
    ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 2; }));
    if (i == 1) clients = clientCount();
  }
  EXPECT_EQ(clientCount(), clients);
  EXPECT_TRUE(shows(store, kRed));
  EXPECT_TRUE(shows(store, kGreen));
}

TEST_F(Store, ASwitchNeverWaitsForAPictureRenderedAhead) {
  std::promise<void> open;
  marvot::WallpaperStore store(connection_.get(), 64 * kBytes);
  // The render thread is held inside the red picture until the green one is on the root.
  store.plan({picture(kRed, open.get_future().share()), picture(kGreen)});
  EXPECT_TRUE(shows(store, kGreen));
  open.set_value();
  ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 2; }));
  EXPECT_TRUE(shows(store, kRed));
  EXPECT_EQ(rendersOf(kRed), 1);
  EXPECT_EQ(rendersOf(kGreen), 1);
}

TEST_F(Store, ASwitchToThePictureBeingRenderedWaitsForIt) {
  std::promise<void> open, started;
  marvot::WallpaperStore store(connection_.get(), 64 * kBytes);
  store.plan({picture(kRed, open.get_future().share(), [&] { started.set_value(); })});
  started.get_future().wait();
  // The render thread is at it: a switch takes its result rather than rendering again.
  std::thread opener([&] {
    usleep(200000);
    open.set_value();
  });
  EXPECT_TRUE(shows(store, kRed));
  opener.join();
  EXPECT_EQ(rendersOf(kRed), 1);
}

TEST_F(Store, LeavesOnlyThePictureOnTheRootBehind) {
  {
    marvot::WallpaperStore store(connection_.get(), 64 * kBytes);
    store.plan({picture(kRed), picture(kGreen), picture(kBlue)});
    ASSERT_TRUE(collectUntil(store, [&] { return store.heldCount() == 3; }));
    ASSERT_TRUE(shows(store, kGreen));
  }
  EXPECT_EQ(pixelAt(5, 5), kGreen);
  EXPECT_EQ(clientCount(), baseClients_ + 1);
  // As for any setter's, the next one frees it.
  ASSERT_EQ(common::captureProgram({"hsetroot", "-solid", "#0000ff"}).status, 0);
  EXPECT_TRUE(testsupport::waitUntil(2000, [&] { return clientCount() == baseClients_ + 1; }));
}

}  // namespace
