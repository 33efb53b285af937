// A desktop switch on Plasma, from KWin's D-Bus call to the new picture on the screen,
// against the shell's own bare wallpaper change measured the same way, on a headless
// Plasma of its own, X11 and nested Wayland:
//   plasma_bench [ROUNDS]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "tests/support/child.h"
#include "tests/support/headless_plasma.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::HeadlessPlasma;

// Each measurement starts its own headless Plasma, writes two plain pictures, waits until the
// first one's colour is on the screen, and then runs the measurer inside the session and prints
// its line under a label. One has the probe follow the desktops and also times the bare change;
// the other has the service do the following. The two colours go into the pictures, the wait and
// the measurer's arguments alike, and must agree there, since the measurer compares pixels
// exactly.
constexpr std::uint32_t kFirst = 0xc03020, kSecond = 0x2040c0;

// The same switches with the service itself following the desktops, as a user runs it: on
// Wayland it reads them on KWin's Xwayland.
void measureService(HeadlessPlasma::Session session, int rounds) {
  HeadlessPlasma plasma(session, 2);
  const std::string measurer = plasma.userCopy(PLASMA_MEASURE);
  plasma.writeHomeFile("first.ppm", testsupport::solidPpm(16, 16, kFirst));
  plasma.writeHomeFile("second.ppm", testsupport::solidPpm(16, 16, kSecond));
  plasma.writeHomeFile(".brisvel/brisvel.lst", "# wallpapers\nStretch : " + plasma.user().home() +
                                                   "/first.ppm\nStretch : " + plasma.user().home() +
                                                   "/second.ppm\n");
  plasma.writeHomeFile(".desktop.conf", "Run=on\n");
  std::string display;
  // Each poll stores its answer in display, so a successful wait leaves there the name that the
  // service gets as DISPLAY.
  if (!testsupport::waitUntilByClock(15000,
                                     [&] { return !(display = plasma.clientDisplay()).empty(); }))
    throw std::runtime_error("KWin has no X display for the service");
  const common::Captured started =
      plasma.run({plasma.userCopy(MARVOT_PROGRAM)}, 10000, {"DISPLAY=" + display});
  const int x = plasma.width() / 2, y = plasma.height() / 4;
  // A failed start throws at once, without the wait. The wait matters to the first round: the
  // measurer aims at the second colour only if the first is showing, and otherwise asks for the
  // first desktop.
  if (started.status != 0 ||
      !testsupport::waitUntilByClock(20000, [&] { return plasma.pixel(x, y) == kFirst; }))
    throw std::runtime_error("the service showed no picture: " + started.output);
  // Six hex digits and the terminator take 7 of the 8 bytes; the measurer reads them back in base
  // 16.
  char colours[2][8];
  std::snprintf(colours[0], sizeof colours[0], "%06x", kFirst);
  std::snprintf(colours[1], sizeof colours[1], "%06x", kSecond);
  const std::string name = session == HeadlessPlasma::Session::kX11 ? "X11" : "Wayland";
  // The limit is for the whole run: 30 rounds pause about 9.2 s in total, besides the changes
  // themselves.
  const common::Captured switched =
      plasma.run({measurer, "switch", std::to_string(rounds), std::to_string(x), std::to_string(y),
                  colours[0], colours[1]},
                 600000);
  // The measurer's output brings its own newline. A failed run is only printed, so later
  // measurements still take place.
  std::printf("%-8s switch through the service: %s", name.c_str(),
              switched.status == 0 ? switched.output.c_str() : "failed\n");
}

void measure(HeadlessPlasma::Session session, int rounds) {
  HeadlessPlasma plasma(session, 2);
  const std::string probe = plasma.userCopy(SHELL_PROBE);
  const std::string measurer = plasma.userCopy(PLASMA_MEASURE);
  plasma.writeHomeFile("first.ppm", testsupport::solidPpm(16, 16, kFirst));
  plasma.writeHomeFile("second.ppm", testsupport::solidPpm(16, 16, kSecond));
  const std::string first = plasma.user().home() + "/first.ppm";
  const std::string second = plasma.user().home() + "/second.ppm";
  testsupport::Launch launch;
  launch.argv = plasma.asUser({probe, "plasma", "follow", "3600", "Stretch", first, second});
  // Declared after plasma, so it is destroyed before the session it runs in.
  testsupport::Child follower(launch);
  const int x = plasma.width() / 2, y = plasma.height() / 4;
  if (!testsupport::waitUntilByClock(20000, [&] { return plasma.pixel(x, y) == kFirst; }))
    throw std::runtime_error("the follower showed no picture");
  char colours[2][8];
  std::snprintf(colours[0], sizeof colours[0], "%06x", kFirst);
  std::snprintf(colours[1], sizeof colours[1], "%06x", kSecond);
  const std::string name = session == HeadlessPlasma::Session::kX11 ? "X11" : "Wayland";
  const std::string where = std::to_string(x), row = std::to_string(y),
                    count = std::to_string(rounds);
  const common::Captured switched =
      plasma.run({measurer, "switch", count, where, row, colours[0], colours[1]}, 600000);
  std::printf("%-8s switch through the driver: %s", name.c_str(),
              switched.status == 0 ? switched.output.c_str() : "failed\n");
  // Here each picture comes just before its colour, unlike in switch mode. The follower is still
  // running, but bare mode switches no desktops.
  const common::Captured bare = plasma.run(
      {measurer, "bare", count, where, row, first, colours[0], second, colours[1]}, 600000);
  std::printf("%-8s bare wallpaper change:     %s", name.c_str(),
              bare.status == 0 ? bare.output.c_str() : "failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  try {
    // An exception from one of these skips the ones after it.
    measure(HeadlessPlasma::Session::kX11, rounds);
    measureService(HeadlessPlasma::Session::kX11, rounds);
    measure(HeadlessPlasma::Session::kWayland, rounds);
    measureService(HeadlessPlasma::Session::kWayland, rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plasma_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
