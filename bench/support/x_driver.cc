/*
 * Starts a program, finds its window, clicks in it, stops it, and prints the collected times as a
 * Markdown table. The caller must select SubstructureNotifyMask on the root window before starting
 * the program, or its map event never arrives to be waited for. Each program started is to be
 * stopped, which also reaps it.
 */
#include "bench/support/x_driver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace benchx {
namespace {

using FakeButton = int (*)(Display*, unsigned, Bool, unsigned long);

// An even count averages the middle pair: 1, 2, 4, 9 gives 3. The values must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a path, without a PATH search, and returns -1 on failure. Only stdout is discarded.
pid_t startProgram(const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return spawned ? pid : -1;
}

void stopProgram(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Returns the first window mapped, whoever owns it, or 0 on timeout.
Window waitForMappedTopLevel(Display* display, int timeoutMs) {
  const auto start = Clock::now();
  while (msSince(start) < timeoutMs) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) return event.xmap.window;
    }
    usleep(200);
  }
  return 0;
}

void click(Display* display, Window window, int x, int y) {
  // Looked up once, on the first click; the library stays loaded, so the pointer remains valid.
  static FakeButton fake = [] {
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    return library ? reinterpret_cast<FakeButton>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
  }();
  if (!fake) {
    std::fprintf(stderr, "libXtst.so.6 is missing\n");
    std::exit(1);
  }
  // The faked button acts wherever the pointer is, so it is moved first.
  XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
  fake(display, 1, True, CurrentTime);
  fake(display, 1, False, CurrentTime);
  XFlush(display);
}

void printTableHead(int runs) {
  std::printf("| measure (%d runs) | median ms | min ms | max ms |\n|---|---:|---:|---:|\n", runs);
}

void printRow(const char* measure, const std::vector<double>& values) {
  std::printf("| %s | %.1f | %.1f | %.1f |\n", measure, median(values),
              *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end()));
}

}  // namespace benchx
