// Times the editor as a user sees it: from start to the mapped window, to the
// first entry's thumbnail on screen, and from a click on a list row to that
// row's thumbnail on screen. Pixels are read back from the X server, so
// "shown" means painted, not just loaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/x_driver.h"

namespace {

using namespace benchx;

// Layout points, in pixels at the usual 10-point font: inside the preview where
// the thumbnail of a landscape photo lies, and its top-left corner, which stays
// background; inside row 1 of the list.
constexpr int kThumbX = 400, kThumbY = 100;
constexpr int kBackgroundX = 302, kBackgroundY = 2;
constexpr int kRowX = 480, kRowY = 370;
constexpr int kTimeoutMs = 30000;

unsigned long pixelAt(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

// Waits until the thumbnail point shows something other than background and
// other than before; false on timeout.
bool waitForThumbnail(Display* display, Window window, unsigned long before) {
  const auto start = Clock::now();
  while (msSince(start) < kTimeoutMs) {
    const unsigned long background = pixelAt(display, window, kBackgroundX, kBackgroundY);
    const unsigned long thumb = pixelAt(display, window, kThumbX, kThumbY);
    if (thumb != background && thumb != before && thumb != ~0ul) return true;
    usleep(500);
  }
  return false;
}

struct Run {
  double mapped = 0, firstThumb = 0, rowThumb = 0;
};

bool runOnce(const char* editor, Run* run) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const auto start = Clock::now();
  const pid_t pid = startProgram(editor);
  bool ok = false;
  if (pid > 0) {
    const Window window = waitForMappedTopLevel(display, kTimeoutMs);
    run->mapped = msSince(start);
    if (window && waitForThumbnail(display, window, ~0ul - 1)) {
      run->firstThumb = msSince(start);
      const unsigned long before = pixelAt(display, window, kThumbX, kThumbY);
      const auto clickTime = Clock::now();
      click(display, window, kRowX, kRowY);
      ok = waitForThumbnail(display, window, before);
      run->rowThumb = msSince(clickTime);
    }
    stopProgram(pid);
  }
  XCloseDisplay(display);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BRISVEL [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  std::vector<double> mapped, firstThumb, rowThumb;
  for (int i = 0; i < runs; ++i) {
    Run run;
    if (!runOnce(argv[1], &run)) {
      std::fprintf(stderr, "run %d: the editor did not show its thumbnails\n", i + 1);
      return 1;
    }
    mapped.push_back(run.mapped);
    firstThumb.push_back(run.firstThumb);
    rowThumb.push_back(run.rowThumb);
  }
  printTableHead(runs);
  printRow("start to mapped window", mapped);
  printRow("start to first entry's thumbnail shown", firstThumb);
  printRow("click on row 1 to its thumbnail shown", rowThumb);
  return 0;
}
