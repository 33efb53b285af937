// shells_pixel_time X Y RRGGBB TIMEOUT_MS CHANGE...: starts the change, then looks at the
// pixel (X, Y) of the X display's root until it shows RRGGBB, and prints the milliseconds
// from the change's start; -1 when it did not within TIMEOUT_MS. For the shells on an X
// display (Cinnamon, GNOME Flashback, LXQt), where the screen's own pixels are the root's.
// CHANGE is one of
//   COMMAND...                 run and waited for, such as "wmctrl -s 2"
//   --set SCHEMA KEY VALUE     that GSettings string written from this process, as the
//                              shell's own settings panel would
//   --pcmanfm PATH MODE        pcmanfm-qt's own setWallpaper call, from this process
// so that no program start is counted for a change the desktop makes itself.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCallMs = 5000;
constexpr long kUnreadable = -1;

double nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

long pixelAt(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return kUnreadable;
  const long rgb = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
  XDestroyImage(image);
  return rgb;
}

// As the GNOME timing does: a shell may dither or blend the edge of a colour.
bool near(long a, long b) {
  for (int shift : {16, 8, 0})
    if (std::abs(((a >> shift) & 0xff) - ((b >> shift) & 0xff)) > 24) return false;
  return true;
}

bool runCommand(char** argv) {
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool setWallpaper(GDBusConnection* bus, const char* path, const char* mode) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.pcmanfm.PCManFM", "/Application", "org.pcmanfm.Application", "setWallpaper",
      g_variant_new("(ss)", path, mode), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "shells_pixel_time: setWallpaper: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// What a change needs ready before the clock starts: the settings object or the bus.
struct Change {
  std::vector<char*> words;
  GSettings* settings = nullptr;
  GDBusConnection* bus = nullptr;
  ~Change() {
    if (settings) g_object_unref(settings);
    if (bus) g_object_unref(bus);
  }
  bool prepare() {
    const std::string verb = words[0];
    if (verb == "--set" && words.size() == 4) {
      settings = g_settings_new(words[1]);
      return true;
    }
    if (verb == "--pcmanfm" && words.size() == 3) {
      bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      return bus != nullptr;
    }
    return verb.rfind("--", 0) != 0;
  }
  bool start() {
    if (settings) {
      const bool set = g_settings_set_value(settings, words[2], g_variant_new_string(words[3]));
      g_settings_sync();
      return set;
    }
    if (bus) return setWallpaper(bus, words[1], words[2]);
    std::vector<char*> argv = words;
    argv.push_back(nullptr);
    return runCommand(argv.data());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: shells_pixel_time X Y RRGGBB TIMEOUT_MS CHANGE...\n", stderr);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const long colour = std::strtol(argv[3], nullptr, 16);
  const double timeoutMs = std::atof(argv[4]);
  Display* display = XOpenDisplay(nullptr);
  Change change;
  change.words.assign(argv + 5, argv + argc);
  if (!display || !change.prepare()) return 1;
  const double start = nowMs();
  if (!change.start()) return 1;
  for (;;) {
    const long shown = pixelAt(display, x, y);
    const double elapsed = nowMs() - start;
    if (shown != kUnreadable && near(shown, colour)) {
      std::printf("%.1f\n", elapsed);
      break;
    }
    if (elapsed > timeoutMs) {
      std::printf("-1\n");
      break;
    }
    usleep(500);
  }
  XCloseDisplay(display);
  return 0;
}
