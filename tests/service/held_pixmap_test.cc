// Pixmaps held by clients of their own: they outlive the connection that made them, a
// setter that kills one ends nothing else, and nothing stays behind.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/x11/held_pixmap.h"
// clang-format on

#include <sys/wait.h>
#include <unistd.h>

#include "common/command.h"
#include "service/x11/x_errors.h"
#include "tests/service/service_support.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace servicetest;
using marvot::HeldPixmap;

// Holds solid-colour wallpapers on a virtual X server and follows each pixmap through publishing,
// replacement and release. Tests look from the fixture's own connection, comparing root pixels,
// root properties and the server's client count. Each held pixmap adds one client, so counts are
// written as an offset from the number taken in SetUp, which shows both a leaked client and one
// ended by mistake.
constexpr int kWidth = 320, kHeight = 200;

marvot::PixbufPtr solid(Rgb colour) {
  marvot::PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
  // The fill colour is RGBA, so the RGB value moves up one byte: 0x0000ff becomes 0x0000ffff.
  gdk_pixbuf_fill(pixbuf.get(), colour << 8 | 0xff);
  return pixbuf;
}

// EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that yields a
// value; after a failure the test goes on with whatever held contains.
HeldPixmap hold(Rgb colour) {
  HeldPixmap held;
  std::string error;
  EXPECT_TRUE(marvot::holdWallpaper(
      std::getenv("DISPLAY"), kWidth, kHeight,
      [colour](const marvot::WallpaperRows&) { return solid(colour); }, held, error))
      << error;
  return held;
}

// Asks the server for the geometry, whose reply is not used: an id that names no drawable raises
// an X error, which the trap catches instead of letting it reach the handler.
bool pixmapExists(Display* display, Pixmap pixmap) {
  marvot::ErrorTrap trap(display);
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  return !trap.failed();
}

// Claims no pixmap as our own, so publishHeld may free whichever one the root kept before.
const auto kNoneOurs = [](Pixmap) { return false; };

class HeldPixmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marvot::installErrorHandlers();
    connection_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(connection_);
    // Counted after connecting, so this connection is already part of the base.
    baseClients_ = clientCount();
  }
  Display* display() { return connection_.get(); }

  // Declared before the connection, so it is destroyed after it: the display closes while its
  // server still runs.
  testsupport::VirtualDisplay server_{kWidth, kHeight};
  marvot::DisplayPtr connection_;
  int baseClients_ = 0;
};

TEST_F(HeldPixmapTest, OutlivesItsConnectionUntilReleased) {
  const HeldPixmap held = hold(kBlue);
  EXPECT_EQ(held.width, kWidth);
  // Four bytes a pixel: 320 × 200 × 4 = 256000.
  EXPECT_EQ(held.bytes, size_t{kWidth} * kHeight * 4);
  EXPECT_TRUE(marvot::stillHeld(display(), held));
  EXPECT_EQ(pixelAt(300, 190, held.pixmap), kBlue);
  EXPECT_EQ(clientCount(), baseClients_ + 1);
  marvot::releaseHeld(display(), held);
  EXPECT_FALSE(marvot::stillHeld(display(), held));
  EXPECT_FALSE(pixmapExists(display(), held.pixmap));
  EXPECT_EQ(clientCount(), baseClients_);
}

TEST_F(HeldPixmapTest, AnotherSetterEndsOnlyTheShownPixmapsClient) {
  const HeldPixmap red = hold(kRed), green = hold(kGreen);
  ASSERT_TRUE(marvot::publishHeld(display(), red, kNoneOurs));
  EXPECT_EQ(pixelAt(10, 10), kRed);
  EXPECT_EQ(rootPixmap("_XROOTPMAP_ID"), red.pixmap);
  EXPECT_EQ(rootPixmap("ESETROOT_PMAP_ID"), red.pixmap);
  // Setting the root from another program kills the client that retained red, as the root
  // properties name red's pixmap.
  ASSERT_EQ(common::captureProgram({"hsetroot", "-solid", "#0000ff"}).status, 0);
  EXPECT_EQ(pixelAt(10, 10), kBlue);
  // This connection lives on, the shown pixmap is gone, the other one is not.
  EXPECT_FALSE(marvot::stillHeld(display(), red));
  EXPECT_TRUE(marvot::stillHeld(display(), green));
  // A new pixmap may well get the freed id: the tag still tells them apart.
  const HeldPixmap white = hold(kWhite);
  EXPECT_FALSE(marvot::stillHeld(display(), red));
  EXPECT_TRUE(marvot::stillHeld(display(), white));
  // Publishing ours frees the setter's kept pixmap, as setters agree.
  EXPECT_FALSE(marvot::publishHeld(display(), red, kNoneOurs)) << "a freed pixmap is not shown";
  EXPECT_EQ(pixelAt(10, 10), kBlue);
  ASSERT_TRUE(marvot::publishHeld(display(), green, kNoneOurs));
  EXPECT_EQ(pixelAt(10, 10), kGreen);
  // Left are green and white; the setter's retained client must be gone. The server may take a
  // moment to drop a killed client, hence the wait.
  EXPECT_TRUE(testsupport::waitUntil(2000, [&] { return clientCount() == baseClients_ + 2; }))
      << clientCount() << " clients, " << baseClients_ << " before";
  marvot::releaseHeld(display(), white);
  marvot::releaseHeld(display(), green);
  EXPECT_EQ(clientCount(), baseClients_);
}

TEST_F(HeldPixmapTest, OurOwnKeptPixmapIsSpared) {
  const HeldPixmap red = hold(kRed), green = hold(kGreen);
  ASSERT_TRUE(marvot::publishHeld(display(), red, kNoneOurs));
  // The predicate names red as ours, so replacing it on the root leaves it held and it can be
  // shown again without a new upload.
  ASSERT_TRUE(marvot::publishHeld(display(), green, [&](Pixmap p) { return p == red.pixmap; }));
  EXPECT_TRUE(marvot::stillHeld(display(), red));
  ASSERT_TRUE(marvot::publishHeld(display(), red, [&](Pixmap p) { return p == green.pixmap; }));
  EXPECT_EQ(pixelAt(10, 10), kRed);
  EXPECT_TRUE(marvot::stillHeld(display(), green));
  // Not ours any more: freed like any setter's.
  ASSERT_TRUE(marvot::publishHeld(display(), green, kNoneOurs));
  EXPECT_FALSE(marvot::stillHeld(display(), red));
  // Only green remains, one client above the base.
  EXPECT_EQ(clientCount(), baseClients_ + 1);
}

TEST_F(HeldPixmapTest, WhatAKilledProcessLeftIsFreedButTheShownOne) {
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child opens its own connection, since sharing the parent's socket after a fork would mix
    // up both request streams.
    marvot::DisplayPtr own(XOpenDisplay(nullptr));
    const HeldPixmap shown = hold(kGreen), spare = hold(kRed);
    marvot::publishHeld(own.get(), shown, kNoneOurs);
    const Pixmap pixmaps[2] = {shown.pixmap, spare.pixmap};
    // _exit runs no destructors, so the child neither stops the parent's server nor releases its
    // two pixmaps.
    _exit(write(ids[1], pixmaps, sizeof pixmaps) == sizeof pixmaps ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early gives read an end of file instead
  // of blocking it forever.
  close(ids[1]);
  Pixmap pixmaps[2] = {None, None};
  ASSERT_EQ(read(ids[0], pixmaps, sizeof pixmaps), static_cast<ssize_t>(sizeof pixmaps));
  close(ids[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The child is reaped and its ordinary connection gone; its two holding clients are what
  // remains.
  ASSERT_EQ(clientCount(), baseClients_ + 2);
  const HeldPixmap ours = hold(kBlue);
  marvot::releaseLeftBehind(display());
  EXPECT_TRUE(pixmapExists(display(), pixmaps[0])) << "the root shows it";
  EXPECT_FALSE(pixmapExists(display(), pixmaps[1]));
  EXPECT_TRUE(marvot::stillHeld(display(), ours)) << "this process's own stay";
  EXPECT_EQ(pixelAt(10, 10), kGreen);
  // Still two, but different ones: the shown pixmap and ours, with the spare freed.
  EXPECT_EQ(clientCount(), baseClients_ + 2);
  marvot::releaseHeld(display(), ours);
}

}  // namespace
