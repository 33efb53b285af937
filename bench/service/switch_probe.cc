// Times what a user sees, by the root window's pixels:
//   switch_probe switches COUNT [DESKTOPS [PAUSE_MS]]
//                                 desktop switches sent as wmctrl -s sends them, each
//                                 timed until the root shows the target desktop, cycling
//                                 through the first DESKTOPS (4) desktops in order, with
//                                 PAUSE_MS (50) between one shown and the next switch
//   switch_probe random COUNT [DESKTOPS [PAUSE_MS]]
//                                 the same, each switch to another of the first DESKTOPS
//                                 at random, the same order every run, after each was
//                                 shown once
//   switch_probe cold RUNS [--before COMMAND] [--whole FILE] PROGRAM ARGUMENT...
//                                 PROGRAM run on a black root, timed from its start
//                                 until the root shows a picture, whether or not the
//                                 program has ended by then; COMMAND (a shell command
//                                 line) runs untimed before each; with FILE, until the
//                                 root shows the whole picture: the pixels, from the top
//                                 row to the bottom one, that an untimed run left on the
//                                 root once they held still, kept in FILE for the next
//                                 call with the same FILE. Then the median time until
//                                 the root showed it or the program had ended, whichever
//                                 came last.
// Prints the median and the maximum in milliseconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Signature = std::vector<unsigned long>;

constexpr int kGrid = 3;
constexpr int kSettleMs = 400;
constexpr int kTimeoutMs = 30000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Point {
  int x, y;
};

std::vector<Point> samplePoints(Display* display) {
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  std::vector<Point> points;
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j)
      points.push_back({width * (1 + 2 * i) / (2 * kGrid), height * (1 + 2 * j) / (2 * kGrid)});
  return points;
}

unsigned long pixelAt(Display* display, Point p) {
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

Signature signature(Display* display, const std::vector<Point>& points) {
  Signature values;
  for (const Point& p : points) values.push_back(pixelAt(display, p));
  return values;
}

void sendSwitch(Display* display, long desktop) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = DefaultRootWindow(display);
  event.xclient.message_type = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = desktop;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

long desktopCount(Display* display) {
  Atom type;
  int format;
  unsigned long items, remaining;
  unsigned char* data = nullptr;
  long count = 1;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success &&
      data && items == 1)
    count = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  return count;
}

// What the root shows once it has held still for kSettleMs and differs from before.
bool settle(Display* display, const std::vector<Point>& points, const Signature& before,
            Signature& settled) {
  const auto start = Clock::now();
  Signature last = signature(display, points);
  auto since = Clock::now();
  while (msSince(start) < kTimeoutMs) {
    usleep(20000);
    const Signature now = signature(display, points);
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (now != before && msSince(since) >= kSettleMs) {
      settled = now;
      return true;
    }
  }
  return false;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printFigures(const std::vector<double>& values) {
  std::printf("%.2f %.2f\n", medianOf(values), *std::max_element(values.begin(), values.end()));
}

// The point whose colours tell the most desktops apart, polled alone while waiting.
size_t tellingPoint(const std::vector<Signature>& desktops) {
  size_t best = 0, bestDistinct = 0;
  for (size_t p = 0; p < desktops[0].size(); ++p) {
    std::vector<unsigned long> values;
    for (const auto& s : desktops) values.push_back(s[p]);
    std::sort(values.begin(), values.end());
    const size_t distinct = std::unique(values.begin(), values.end()) - values.begin();
    if (distinct > bestDistinct) best = p, bestDistinct = distinct;
  }
  return best;
}

// Every run switches in the same order, so the reference and the service see one sequence.
constexpr unsigned kRandomSeed = 25;

int switches(Display* display, int count, long cycled, int pauseMs, bool random) {
  const std::vector<Point> points = samplePoints(display);
  const long desktops = std::min(desktopCount(display), cycled);
  std::vector<Signature> shown(desktops);
  // Each desktop once, slowly, to learn what it looks like (and to let a cache fill).
  Signature before;
  for (long d = 0; d < desktops; ++d) {
    sendSwitch(display, d);
    if (!settle(display, points, d == 0 ? Signature() : before, shown[d])) {
      std::fprintf(stderr, "switch_probe: desktop %ld never settled\n", d);
      return 1;
    }
    before = shown[d];
  }
  for (long a = 0; a < desktops; ++a)
    for (long b = a + 1; b < desktops; ++b)
      if (shown[a] == shown[b]) {
        std::fprintf(stderr, "switch_probe: desktops %ld and %ld look alike\n", a, b);
        return 1;
      }
  const size_t telling = tellingPoint(shown);
  std::vector<double> times;
  long current = desktops - 1;
  std::mt19937 order(kRandomSeed);
  for (int i = 0; i < count; ++i) {
    const long step = random && desktops > 1 ? 1 + static_cast<long>(order() % (desktops - 1)) : 1;
    const long target = (current + step) % desktops;
    const auto start = Clock::now();
    sendSwitch(display, target);
    for (;;) {
      if (pixelAt(display, points[telling]) == shown[target][telling] &&
          signature(display, points) == shown[target])
        break;
      if (msSince(start) > kTimeoutMs) {
        std::fprintf(stderr, "switch_probe: desktop %ld never shown\n", target);
        return 1;
      }
    }
    times.push_back(msSince(start));
    current = target;
    usleep(static_cast<useconds_t>(pauseMs) * 1000);
  }
  printFigures(times);
  return 0;
}

void paintBlack(Display* display) {
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
  XClearWindow(display, root);
  XSync(display, False);
}

// The grid, and the top and bottom rows, which a picture sent in strips fills first and last.
std::vector<Point> wholePicturePoints(Display* display) {
  std::vector<Point> points = samplePoints(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  for (int i = 1; i < 4; ++i) {
    points.push_back({width * i / 4, 0});
    points.push_back({width * i / 4, height - 1});
  }
  return points;
}

bool readSignature(const char* path, size_t count, Signature& values) {
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  values.clear();
  unsigned long value;
  while (values.size() < count && std::fscanf(file, "%lx", &value) == 1) values.push_back(value);
  std::fclose(file);
  return values.size() == count;
}

bool writeSignature(const char* path, const Signature& values) {
  FILE* file = std::fopen(path, "w");
  if (!file) return false;
  for (unsigned long value : values) std::fprintf(file, "%lx\n", value);
  return std::fclose(file) == 0;
}

// Starts command on a black root, before (if any) first; false when it could not start.
bool startOnBlack(Display* display, const char* before, char** command, Clock::time_point& start,
                  pid_t& pid) {
  if (before && std::system(before) != 0) {
    std::fprintf(stderr, "switch_probe: %s failed\n", before);
    return false;
  }
  paintBlack(display);
  // Time for whatever the last run set going (a watcher rendering ahead) to finish.
  usleep(1000000);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  start = Clock::now();
  const int failed = posix_spawnp(&pid, command[0], &actions, nullptr, command, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0;
}

// One run of command on a black root that is waited for, before (if any) first.
bool runOnBlack(Display* display, const char* before, char** command, Clock::time_point& start) {
  pid_t pid = -1;
  if (!startOnBlack(display, before, command, start, pid)) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

// The whole picture command leaves on the root, learned by an untimed run unless kept in
// path by an earlier call.
bool wholePicture(Display* display, const std::vector<Point>& points, const char* path,
                  const char* before, char** command, Signature& whole) {
  if (readSignature(path, points.size(), whole)) return true;
  Clock::time_point start;
  const Signature black(points.size(), BlackPixel(display, DefaultScreen(display)));
  if (!runOnBlack(display, before, command, start) || !settle(display, points, black, whole)) {
    std::fprintf(stderr, "switch_probe: %s showed nothing still\n", command[0]);
    return false;
  }
  return writeSignature(path, whole);
}

int cold(Display* display, int runs, const char* before, const char* wholeFile, char** command) {
  const std::vector<Point> points = wholeFile ? wholePicturePoints(display) : samplePoints(display);
  const Point middle = samplePoints(display)[kGrid * kGrid / 2];
  Signature whole;
  if (wholeFile && !wholePicture(display, points, wholeFile, before, command, whole)) return 1;
  std::vector<double> shownTimes, endedTimes;
  for (int r = 0; r < runs; ++r) {
    Clock::time_point start;
    pid_t pid = -1;
    if (!startOnBlack(display, before, command, start, pid)) return 1;
    double shown = -1, ended = -1;
    // The pixels are looked at while the program runs: a program may draw on the root
    // before it sets its background, and what it does after that is not waited for.
    while (shown < 0 || ended < 0) {
      int status = 0;
      if (ended < 0 && waitpid(pid, &status, WNOHANG) == pid) ended = msSince(start);
      if (shown < 0 &&
          (wholeFile ? signature(display, points) == whole
                     : pixelAt(display, middle) != BlackPixel(display, DefaultScreen(display))))
        shown = msSince(start);
      if (msSince(start) > kTimeoutMs) {
        std::fprintf(stderr, "switch_probe: %s showed nothing\n", command[0]);
        return 1;
      }
    }
    shownTimes.push_back(shown);
    endedTimes.push_back(std::max(shown, ended));
  }
  if (shownTimes.empty()) return 1;
  std::printf("%.2f %.2f %.2f\n", medianOf(shownTimes),
              *std::max_element(shownTimes.begin(), shownTimes.end()), medianOf(endedTimes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display || argc < 3) {
    std::fprintf(stderr,
                 "usage: switch_probe switches|random COUNT [DESKTOPS [PAUSE_MS]] | cold RUNS "
                 "[--before COMMAND] [--whole FILE] PROGRAM ARGUMENT...\n");
    return 2;
  }
  const std::string what = argv[1];
  if (what == "switches" || what == "random")
    return switches(display, std::atoi(argv[2]), argc > 3 ? std::atol(argv[3]) : 4,
                    argc > 4 ? std::atoi(argv[4]) : 50, what == "random");
  if (what == "cold" && argc >= 4) {
    const int runs = std::atoi(argv[2]);
    const char* before = nullptr;
    const char* wholeFile = nullptr;
    int next = 3;
    for (; next + 1 < argc; next += 2) {
      const std::string option = argv[next];
      if (option == "--before")
        before = argv[next + 1];
      else if (option == "--whole")
        wholeFile = argv[next + 1];
      else
        break;
    }
    if (next < argc) return cold(display, runs, before, wholeFile, argv + next);
  }
  return 2;
}
