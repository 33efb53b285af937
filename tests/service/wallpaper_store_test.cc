// The watcher's store of rendered wallpapers on a real server: each picture rendered
// once and then swapped in, within its budget, beside other setters, without waiting
// for what it renders ahead, and nothing left behind.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/x11/wallpaper_store.h"
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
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

// Pictures of noise in runs of eight pixels, each its own, so that a restored picture with
// a pixel wrong or a row out of place shows on the root, and that several of their copies
// fit in a budget of two pictures; renders are counted as for solid ones.
class Restore : public Store {
 protected:
  Picture noise(int seed) {
    Picture p = picture(static_cast<Rgb>(seed));
    const auto solid = p.render;
    p.render = [solid, seed](const marvot::WallpaperRows& rows, int decoders,
                             std::vector<std::string>& messages) {
      PixbufPtr pixbuf = solid(rows, decoders, messages);
      guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
      const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
      unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 3; ++x) {
          if (x % 24 < 3) state = state * 1103515245u + 12345u;
          pixels[y * stride + x] = static_cast<guchar>(state >> (16 + x % 3));
        }
      return pixbuf;
    };
    return p;
  }

  // The root's pixels as the server has them.
  std::string rootPixels() {
    XImage* image = XGetImage(connection_.get(), DefaultRootWindow(connection_.get()), 0, 0, kWidth,
                              kHeight, AllPlanes, ZPixmap);
    if (!image) return "";
    std::string pixels(image->data, static_cast<size_t>(image->bytes_per_line) * kHeight);
    XDestroyImage(image);
    return pixels;
  }

  // A screen-sized drawable's pixels (the root, a pixmap); empty when it is gone.
  std::string pixelsOf(Drawable drawable) {
    marvot::ErrorTrap trap(connection_.get());
    XImage* image =
        XGetImage(connection_.get(), drawable, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (trap.failed() || !image) return "";
    std::string pixels(image->data, static_cast<size_t>(image->bytes_per_line) * kHeight);
    XDestroyImage(image);
    return pixels;
  }

  Pixmap rootNames(const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(connection_.get(), DefaultRootWindow(connection_.get()),
                           XInternAtom(connection_.get(), property, False), 0, 1, False, XA_PIXMAP,
                           &type, &format, &items, &remaining, &data) == Success &&
        data && items == 1)
      pixmap = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return pixmap;
  }

  // Shows the picture, then gives the store the quiet moment the watcher gives it.
  bool showsNoise(marvot::WallpaperStore& store, int seed, std::vector<std::string>& messages) {
    const bool shown = store.show(noise(seed), messages);
    while (store.unsettled()) store.settle();
    return shown;
  }
};

TEST_F(Restore, APicturePushedOutComesBackFromItsCopyPixelForPixel) {
  marvot::WallpaperStore store(connection_.get(), 2 * kBytes);
  constexpr int kPictures = 5;
  std::vector<std::string> first(kPictures);
  for (int seed = 0; seed < kPictures; ++seed) {
    std::vector<std::string> messages;
    ASSERT_TRUE(showsNoise(store, seed + 1, messages)) << seed;
    first[seed] = rootPixels();
    ASSERT_FALSE(first[seed].empty());
  }
  EXPECT_LE(store.heldCount(), 2u);
  EXPECT_EQ(store.copyCount(), size_t{kPictures} - 2) << "each picture pushed out has a copy";
  // Back and forth among more pictures than the budget holds: every one is restored,
  // none rendered again, and each still says what its rendering said.
  const int order[] = {1, 4, 2, 0, 3, 0, 2, 4, 1, 3};
  for (int seed : order) {
    std::vector<std::string> messages;
    ASSERT_TRUE(showsNoise(store, seed + 1, messages)) << seed;
    EXPECT_EQ(rootPixels(), first[seed]) << "picture " << seed;
    EXPECT_EQ(messages, std::vector<std::string>{"rendered " + std::to_string(seed + 1)});
    EXPECT_LE(store.heldCount(), 2u);
  }
  for (int seed = 0; seed < kPictures; ++seed) EXPECT_EQ(rendersOf(seed + 1), 1) << seed;
  const int clients = clientCount();
  for (int seed : order) {
    std::vector<std::string> messages;
    ASSERT_TRUE(showsNoise(store, seed + 1, messages));
  }
  EXPECT_EQ(clientCount(), clients) << "a restored picture's client is freed when pushed out";
}

// Six pictures where the budget holds four: two ordinary pixmaps and the two restore slots.
TEST_F(Restore, ASwitchBackUnpacksIntoASlotNeverIntoTheOneTheRootNames) {
  marvot::WallpaperStore store(connection_.get(), 4 * kBytes);
  constexpr int kPictures = 6;
  std::vector<std::string> first(kPictures + 1), messages;
  for (int seed = 1; seed <= kPictures; ++seed) {
    ASSERT_TRUE(showsNoise(store, seed, messages)) << seed;
    first[seed] = rootPixels();
  }
  ASSERT_EQ(store.slotCount(), 2u) << "made once the first copy was kept";
  std::vector<Pixmap> slots = store.slotPixmaps();
  auto isSlot = [&](Pixmap p) { return std::find(slots.begin(), slots.end(), p) != slots.end(); };
  // Misses after hits and misses right after misses, which must use the other slot.
  const int order[] = {1, 2, 3, 6, 1, 4, 5, 2, 3, 1, 6, 4, 2, 5};
  int intoSlots = 0, slotAfterSlot = 0;
  for (int seed : order) {
    const Pixmap before = rootNames("_XROOTPMAP_ID");
    const std::string shownBefore = pixelsOf(before);
    ASSERT_TRUE(showsNoise(store, seed, messages)) << seed;
    const Pixmap after = rootNames("_XROOTPMAP_ID");
    EXPECT_EQ(rootPixels(), first[seed]) << "picture " << seed;
    // What a compositor reads through either property is the picture shown, pixel for pixel.
    EXPECT_EQ(rootNames("ESETROOT_PMAP_ID"), after);
    EXPECT_EQ(pixelsOf(after), first[seed]) << "picture " << seed;
    if (isSlot(before) && before != after) {
      EXPECT_EQ(pixelsOf(before), shownBefore) << "the slot on the root was rewritten: " << seed;
    }
    intoSlots += isSlot(after) && before != after;
    slotAfterSlot += isSlot(after) && isSlot(before) && before != after;
    EXPECT_LE(clientCount(), baseClients_ + 4) << "within the budget of four pictures";
  }
  EXPECT_GE(intoSlots, 4);
  EXPECT_GE(slotAfterSlot, 1);
  for (int seed = 1; seed <= kPictures; ++seed) EXPECT_EQ(rendersOf(seed), 1) << seed;
  std::vector<Pixmap> now = store.slotPixmaps();
  std::sort(now.begin(), now.end());
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(now, slots) << "the slots are reused, not made again";
}

// Another setter frees the pixmap the root names, slot or not, as setters agree.
TEST_F(Restore, AnotherSetterFreeingASlotOnTheRootLeavesTheRestoresRight) {
  marvot::WallpaperStore store(connection_.get(), 4 * kBytes);
  std::vector<std::string> first(7), messages;
  for (int seed = 1; seed <= 6; ++seed) {
    ASSERT_TRUE(showsNoise(store, seed, messages));
    first[seed] = rootPixels();
  }
  ASSERT_EQ(store.slotCount(), 2u);
  // Pictures 1 and 2 were pushed out first: 1 goes into a slot.
  ASSERT_TRUE(showsNoise(store, 1, messages));
  const std::vector<Pixmap> slots = store.slotPixmaps();
  ASSERT_EQ(rootNames("_XROOTPMAP_ID"), slots[0]);
  ASSERT_EQ(common::captureProgram({"hsetroot", "-solid", "#0000ff"}).status, 0);
  ASSERT_EQ(pixelAt(0, 0), kBlue);
  store.rootChanged(true);
  EXPECT_EQ(store.slotCount(), 1u) << "the slot the other setter freed is no longer ours";
  for (int seed : {2, 1, 3, 5, 1, 2, 6, 4}) {
    ASSERT_TRUE(showsNoise(store, seed, messages)) << seed;
    EXPECT_EQ(rootPixels(), first[seed]) << "picture " << seed;
    EXPECT_LE(clientCount(), baseClients_ + 4) << "within the budget of four pictures";
  }
  EXPECT_EQ(store.slotCount(), 2u) << "another is made in its place";
  EXPECT_EQ(rendersOf(1), 1) << "its copy survived its slot";
}

TEST_F(Restore, ThePlanRestoresCopiesAheadAndDropsThoseItNoLongerNames) {
  marvot::WallpaperStore store(connection_.get(), 2 * kBytes);
  std::vector<std::string> first(4), messages;
  for (int seed = 0; seed < 4; ++seed) {
    ASSERT_TRUE(showsNoise(store, seed + 1, messages));
    first[seed] = rootPixels();
  }
  ASSERT_EQ(store.copyCount(), 2u);
  // Pictures 1 and 2 were pushed out; the plan wants 1 ready, which the render thread
  // restores from its copy, pushing out the one shown longest ago but for the one shown.
  store.plan({noise(4), noise(1), noise(2)}, 2);
  ASSERT_TRUE(
      collectUntil(store, [&] { return store.copyCount() == 1 && store.heldCount() == 2; }));
  ASSERT_TRUE(showsNoise(store, 1, messages));
  EXPECT_EQ(rootPixels(), first[0]);
  EXPECT_EQ(rendersOf(1), 1) << "restored ahead from its copy, not rendered";
  // Picture 3 is no longer planned: its copy goes with the plan, and it is rendered anew.
  store.plan({noise(1), noise(2)});
  ASSERT_TRUE(showsNoise(store, 3, messages));
  EXPECT_EQ(rendersOf(3), 2);
  EXPECT_EQ(rootPixels(), first[2]);
}

TEST_F(Restore, APicturePushedOutWaitsForAQuietMomentWithinABound) {
  marvot::WallpaperStore store(connection_.get(), 2 * kBytes);
  std::vector<std::string> first(7), messages;
  for (int seed = 1; seed <= 3; ++seed) {
    ASSERT_TRUE(store.show(noise(seed), messages));
    first[seed] = rootPixels();
  }
  EXPECT_TRUE(store.unsettled());
  EXPECT_EQ(store.copyCount(), 0u) << "nothing copied out while switches come";
  // Not freed yet: taken back as it is, neither copied nor rendered.
  ASSERT_TRUE(store.show(noise(1), messages));
  EXPECT_EQ(rootPixels(), first[1]);
  EXPECT_EQ(rendersOf(1), 1);
  // However many switches come without a pause, the server holds at most two pictures
  // beyond the budget (and the one being shown).
  for (int seed = 1; seed <= 6; ++seed) {
    ASSERT_TRUE(store.show(noise(seed), messages));
    EXPECT_LE(clientCount(), baseClients_ + 2 + 2) << seed;
  }
  while (store.unsettled()) store.settle();
  EXPECT_EQ(clientCount(), baseClients_ + 2);
  EXPECT_GE(store.copyCount(), 2u);
}

TEST_F(Restore, ASwitchDuringACopyOutTakesThePictureBackAsItIsAndItsCopyStaysSpare) {
  marvot::WallpaperStore store(connection_.get(), 2 * kBytes);
  std::vector<std::string> first(5), messages;
  for (int seed = 1; seed <= 3; ++seed) {
    ASSERT_TRUE(store.show(noise(seed), messages));
    first[seed] = rootPixels();
  }
  // Picture 1 was pushed out; its pixels are read and being packed.
  store.settle([] { return false; });
  ASSERT_TRUE(store.packing());
  ASSERT_TRUE(store.show(noise(1), messages));
  EXPECT_EQ(rootPixels(), first[1]);
  EXPECT_TRUE(store.packing()) << "the switch neither waited for the copy-out nor took it";
  while (store.unsettled()) store.settle();
  EXPECT_FALSE(store.packing());
  EXPECT_EQ(store.copyCount(), 1u) << "picture 2's: picture 1 is held again, its copy a spare";
  // Pushed out again (by 4, then 3 taken back), it has its copy: nothing to copy out.
  ASSERT_TRUE(store.show(noise(4), messages));
  ASSERT_TRUE(store.show(noise(3), messages));
  EXPECT_EQ(rootPixels(), first[3]);
  EXPECT_FALSE(store.unsettled()) << "nothing waits to be copied out";
  EXPECT_EQ(store.copyCount(), 2u);
  ASSERT_TRUE(store.show(noise(1), messages));
  EXPECT_EQ(rootPixels(), first[1]);
  EXPECT_EQ(rendersOf(1), 1);
  EXPECT_LE(clientCount(), baseClients_ + 2 + 2);
}

TEST_F(Restore, NoBudgetKeepsNoCopies) {
  marvot::WallpaperStore store(connection_.get(), 0);
  std::vector<std::string> messages;
  for (int round = 0; round < 2; ++round)
    for (int seed = 1; seed <= 3; ++seed) ASSERT_TRUE(showsNoise(store, seed, messages));
  EXPECT_EQ(store.copyCount(), 0u);
  for (int seed = 1; seed <= 3; ++seed) EXPECT_EQ(rendersOf(seed), 2) << seed;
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
