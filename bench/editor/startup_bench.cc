// Times the editor as a user sees it: from start to the mapped window, to the
// first entry's thumbnail on screen, and from a click on a list row to that
// row's thumbnail on screen. Pixels are read back from the X server, so
// "shown" means painted, not just loaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Layout points, in pixels at the usual 10-point font: inside the preview where
// the thumbnail of a landscape photo lies, and its top-left corner, which stays
// background; inside row 1 of the list.
constexpr int kThumbX = 400, kThumbY = 100;
constexpr int kBackgroundX = 302, kBackgroundY = 2;
constexpr int kRowX = 480, kRowY = 370;
constexpr int kTimeoutMs = 30000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

Window waitForMappedTopLevel(Display* display) {
  const auto start = Clock::now();
  while (msSince(start) < kTimeoutMs) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) return event.xmap.window;
    }
    usleep(200);
  }
  return 0;
}

using FakeButton = int (*)(Display*, unsigned, Bool, unsigned long);

// A real click through the XTEST extension; bound at run time, since the
// extension's development files are not needed for anything else.
void click(Display* display, Window window, int x, int y) {
  static FakeButton fake = [] {
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    return library ? reinterpret_cast<FakeButton>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
  }();
  if (!fake) {
    std::fprintf(stderr, "libXtst.so.6 is missing\n");
    std::exit(1);
  }
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  fake(display, 1, True, CurrentTime);
  fake(display, 1, False, CurrentTime);
  XFlush(display);
}

struct Run {
  double mapped = 0, firstThumb = 0, rowThumb = 0;
};

bool runOnce(const char* editor, Run* run) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(editor), nullptr};
  pid_t pid = -1;
  const auto start = Clock::now();
  const bool spawned = posix_spawn(&pid, editor, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  bool ok = false;
  if (spawned) {
    const Window window = waitForMappedTopLevel(display);
    run->mapped = msSince(start);
    if (window && waitForThumbnail(display, window, ~0ul - 1)) {
      run->firstThumb = msSince(start);
      const unsigned long before = pixelAt(display, window, kThumbX, kThumbY);
      const auto clickTime = Clock::now();
      click(display, window, kRowX, kRowY);
      ok = waitForThumbnail(display, window, before);
      run->rowThumb = msSince(clickTime);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  XCloseDisplay(display);
  return ok;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
  std::printf("| measure (%d runs) | median ms | min ms | max ms |\n|---|---:|---:|---:|\n", runs);
  const auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("| %s | %.1f | %.1f | %.1f |\n", name, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  };
  row("start to mapped window", mapped);
  row("start to first entry's thumbnail shown", firstThumb);
  row("click on row 1 to its thumbnail shown", rowThumb);
  return 0;
}
