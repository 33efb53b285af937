// shell-screenshot: the whole screen of the session's GNOME Shell, as a binary PPM on
// standard output. The shell lets only its own screenshot tool take one, known by the
// bus name it owns, so this owns that name first.
// shell-screenshot --time X Y RRGGBB TIMEOUT_MS COMMAND...: runs COMMAND, then looks at
// the pixel (X, Y) until it shows RRGGBB and prints the milliseconds from the command's
// start; -1 when it did not within TIMEOUT_MS. COMMAND "--set SCHEMA KEY VALUE" writes
// that setting from this process instead, as a shell's own settings panel would, so that
// no program start is counted. For benchmarks: one way of looking for every change.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCallMs = 5000;

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* arguments, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments,
                                                G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                kCallMs, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "shell-screenshot: %s: %s\n", method, error->message);
    g_error_free(error);
  }
  return reply;
}

bool writePpm(const std::string& file) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!image) return false;
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  std::printf("P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::fwrite(pixels + y * stride + x * channels, 1, 3, stdout);
  g_object_unref(image);
  return true;
}

double nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The colour of one pixel as 0xRRGGBB; -1 when the shell would not say.
long pixelAt(GDBusConnection* bus, int x, int y, const std::string& file) {
  GVariant* shot = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                        "org.gnome.Shell.Screenshot", "ScreenshotArea",
                        g_variant_new("(iiiibs)", x, y, 1, 1, FALSE, file.c_str()), "(bs)");
  if (!shot) return -1;
  g_variant_unref(shot);
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!image) return -1;
  const guchar* p = gdk_pixbuf_get_pixels(image);
  const long rgb = static_cast<long>(p[0]) << 16 | p[1] << 8 | p[2];
  g_object_unref(image);
  return rgb;
}

bool near(long a, long b) {
  for (int shift : {16, 8, 0})
    if (std::abs(((a >> shift) & 0xff) - ((b >> shift) & 0xff)) > 24) return false;
  return true;
}

int timeChange(GDBusConnection* bus, char** argv, const std::string& file) {
  const int x = std::atoi(argv[0]), y = std::atoi(argv[1]);
  const long colour = std::strtol(argv[2], nullptr, 16);
  const double timeoutMs = std::atof(argv[3]);
  GSettings* settings = nullptr;
  GVariant* value = nullptr;
  const bool set = std::string(argv[4]) == "--set" && argv[5] && argv[6] && argv[7];
  if (set) {
    settings = g_settings_new(argv[5]);
    value = g_variant_new_string(argv[7]);
  }
  const double start = nowMs();
  if (set) {
    g_settings_set_value(settings, argv[6], value);
    g_settings_sync();
  } else {
    pid_t child = -1;
    if (posix_spawnp(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) return 1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
  }
  for (;;) {
    const long shown = pixelAt(bus, x, y, file);
    const double elapsed = nowMs() - start;
    if (shown >= 0 && near(shown, colour)) {
      std::printf("%.1f\n", elapsed);
      break;
    }
    if (elapsed > timeoutMs) {
      std::printf("-1\n");
      break;
    }
  }
  unlink(file.c_str());
  if (settings) g_object_unref(settings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  // 4: do not queue behind another owner.
  GVariant* owned =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4u), "(u)");
  if (!owned) return 1;
  g_variant_unref(owned);
  if (argc >= 7 && std::string(argv[1]) == "--time")
    return timeChange(
        bus, argv + 2,
        std::string(g_get_user_runtime_dir()) + "/pixel-" + std::to_string(getpid()) + ".png");
  const std::string file =
      std::string(g_get_user_runtime_dir()) + "/shot-" + std::to_string(getpid()) + ".png";
  GVariant* shot = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                        "org.gnome.Shell.Screenshot", "Screenshot",
                        g_variant_new("(bbs)", FALSE, FALSE, file.c_str()), "(bs)");
  if (!shot) return 1;
  g_variant_unref(shot);
  const bool written = writePpm(file);
  unlink(file.c_str());
  return written ? 0 : 1;
}
