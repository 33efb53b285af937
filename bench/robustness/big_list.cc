// Times the editor with a very long list: from start to the mapped window, to
// the window painted (the event loop is taking events then), and from a click
// on Apply to the list file replaced on disk.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/x_driver.h"

namespace {

using namespace benchx;

// The Close button, drawn once the window is painted, and the Apply button,
// in pixels at the usual 10-point font.
constexpr int kCloseX = 300, kCloseY = 500, kButtonW = 80, kButtonH = 25;
constexpr int kApplyX = 340, kApplyY = 482;
constexpr int kTimeoutMs = 120000;

// True when the rectangle holds more than one colour.
bool painted(Display* display, Window window) {
  XImage* image =
      XGetImage(display, window, kCloseX, kCloseY, kButtonW, kButtonH, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool more = false;
  for (int y = 0; y < kButtonH && !more; ++y) {
    for (int x = 0; x < kButtonW && !more; ++x) more = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return more;
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Run {
  double mapped = 0, painted = 0, apply = 0;
};

bool runOnce(const char* editor, const std::string& listFile, Run* run) {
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
    while (window && !painted(display, window) && msSince(start) < kTimeoutMs) usleep(500);
    run->painted = msSince(start);
    const ino_t before = inodeOf(listFile);
    const auto clickTime = Clock::now();
    click(display, window, kApplyX, kApplyY);
    while (inodeOf(listFile) == before && msSince(clickTime) < kTimeoutMs) usleep(200);
    run->apply = msSince(clickTime);
    ok = window && inodeOf(listFile) != before;
    stopProgram(pid);
  }
  XCloseDisplay(display);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BRISVEL LIST_FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  std::vector<double> mapped, paintedAt, apply;
  for (int i = 0; i < runs; ++i) {
    Run run;
    if (!runOnce(argv[1], argv[2], &run)) {
      std::fprintf(stderr, "run %d: the editor did not save the list\n", i + 1);
      return 1;
    }
    mapped.push_back(run.mapped);
    paintedAt.push_back(run.painted);
    apply.push_back(run.apply);
  }
  printTableHead(runs);
  printRow("start to mapped window", mapped);
  printRow("start to window painted", paintedAt);
  printRow("click on Apply to list file replaced", apply);
  return 0;
}
