// Times the editor with a very long list: from start to the mapped window, to
// the window painted (the event loop is taking events then), and from a click
// on Apply to the list file replaced on disk.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// The Close button, drawn once the window is painted, and the Apply button,
// in pixels at the usual 10-point font.
constexpr int kCloseX = 300, kCloseY = 500, kButtonW = 80, kButtonH = 25;
constexpr int kApplyX = 340, kApplyY = 482;
constexpr int kTimeoutMs = 120000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// A real click through the XTEST extension, bound at run time.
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
    while (window && !painted(display, window) && msSince(start) < kTimeoutMs) usleep(500);
    run->painted = msSince(start);
    const ino_t before = inodeOf(listFile);
    const auto clickTime = Clock::now();
    click(display, window, kApplyX, kApplyY);
    while (inodeOf(listFile) == before && msSince(clickTime) < kTimeoutMs) usleep(200);
    run->apply = msSince(clickTime);
    ok = window && inodeOf(listFile) != before;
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
  std::printf("| measure (%d runs) | median ms | min ms | max ms |\n|---|---:|---:|---:|\n", runs);
  const auto row = [](const char* name, const std::vector<double>& values) {
    std::printf("| %s | %.1f | %.1f | %.1f |\n", name, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  };
  row("start to mapped window", mapped);
  row("start to window painted", paintedAt);
  row("click on Apply to list file replaced", apply);
  return 0;
}
