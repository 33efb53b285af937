// Runs inside a Plasma session, as its user (its session bus admits no other), and times
// what the user sees, by one pixel of the X display:
//   plasma_measure switch ROUNDS X Y RGB0 RGB1
//       KWin's current desktop set to 0 and 1 in turn over its D-Bus, each timed until the
//       pixel shows that desktop's colour (a follower shows each desktop's picture)
//   plasma_measure bare ROUNDS X Y IMAGE0 RGB0 IMAGE1 RGB1
//       the shell's own wallpaper change, in turn, each timed the same way: setWallpaper
//       where the shell has it (Plasma 6), one desktop script writing the picture otherwise
// Prints the median and the 90th percentile in milliseconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 10000;
constexpr int kSettleMs = 300;
// KWin paints at 60 Hz, and 300 ms is a whole number of its frames: with that pause alone
// every round would start at the same point of a frame, and a run would count one frame
// more or fewer than the next for both sides alike. A pause a tenth of a frame longer
// each round spreads the starts over the whole frame.
constexpr int kSpreadUs = 1667, kSpreadSteps = 10;

unsigned long pixelAt(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0x1000000;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Where a round's time went, in milliseconds from its start, negative before it happened:
// KWin's switch on the root's _NET_CURRENT_DESKTOP, which the service wakes up on, and
// plasmashell's wallpaperChanged signal, once it has taken a new picture.
struct Published {
  Atom current = None;
  double desktop = -1, wallpaper = -1;
  Clock::time_point start;
  void look(Display* display) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (desktop < 0 && event.type == PropertyNotify && event.xproperty.atom == current)
        desktop = since(start);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  void restart(Display* display) {
    look(display);
    desktop = wallpaper = -1;
    start = Clock::now();
  }
};

void onWallpaperChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer data) {
  Published* published = static_cast<Published*>(data);
  if (published->wallpaper < 0) published->wallpaper = since(published->start);
}

// Milliseconds from start until (x, y) shows colour; negative after the deadline.
double untilShown(Display* display, int x, int y, unsigned long colour, Published& published) {
  while (pixelAt(display, x, y) != colour) {
    published.look(display);
    if (Clock::now() - published.start > std::chrono::milliseconds(kTimeoutMs)) return -1;
    usleep(500);
  }
  published.look(display);
  return since(published.start);
}

bool call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
          const char* method, GVariant* parameters, GVariant** reply = nullptr,
          bool* unknownMethod = nullptr) {
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (!result && unknownMethod &&
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    *unknownMethod = true;
    g_error_free(error);
    return false;
  }
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", method, error->message);
    g_error_free(error);
    return false;
  }
  if (reply)
    *reply = result;
  else
    g_variant_unref(result);
  return true;
}

std::vector<std::string> desktopIds(GDBusConnection* bus) {
  GVariant* reply = nullptr;
  std::vector<std::string> ids;
  if (!call(bus, "org.kde.KWin", "/VirtualDesktopManager", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.KWin.VirtualDesktopManager", "desktops"), &reply))
    return ids;
  GVariant* boxed = g_variant_get_child_value(reply, 0);
  GVariant* list = g_variant_get_variant(boxed);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* entry = g_variant_get_child_value(list, i);
    const gchar* id = nullptr;
    g_variant_get_child(entry, 1, "&s", &id);
    ids.push_back(id);
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return ids;
}

std::string imageScript(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const std::string script =
      "var d = desktops()[0];\n"
      "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
      "d.writeConfig('Image', '" +
      std::string(uri ? uri : "") + "');\n";
  g_free(uri);
  return script;
}

// The shell's own one-call change of screen 0's picture; unknown once it has none.
bool setWallpaper(GDBusConnection* bus, const std::string& path, bool& unknown) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&parameters, "{sv}", "Image", g_variant_new_string(uri ? uri : ""));
  g_free(uri);
  return call(bus, "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "setWallpaper",
              g_variant_new("(sa{sv}u)", "org.kde.image", &parameters, 0u), nullptr, &unknown);
}

bool bareChange(GDBusConnection* bus, const std::string& path) {
  static bool unknown = false;
  if (!unknown && setWallpaper(bus, path, unknown)) return true;
  if (!unknown) return false;
  return call(bus, "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
              g_variant_new("(s)", imageScript(path).c_str()));
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void report(std::vector<double> times, const std::vector<double>& desktops,
            const std::vector<double>& wallpapers) {
  std::sort(times.begin(), times.end());
  if (times.empty()) return;
  std::printf("median %.1f ms, 90th percentile %.1f ms, %zu rounds", times[times.size() / 2],
              times[std::min(times.size() - 1, times.size() * 9 / 10)], times.size());
  // Where it went: KWin's switch, before the service can know, and plasmashell's taking
  // the picture, after which only its drawing and KWin's frame are left.
  if (!desktops.empty())
    std::printf("; _NET_CURRENT_DESKTOP at %.1f (%zu)", medianOf(desktops), desktops.size());
  if (!wallpapers.empty())
    std::printf("; wallpaperChanged at %.1f (%zu)", medianOf(wallpapers), wallpapers.size());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool bare = !args.empty() && args[0] == "bare";
  if (args.size() != (bare ? 8u : 6u)) {
    std::fputs("usage: plasma_measure switch|bare ROUNDS X Y ...\n", stderr);
    return 2;
  }
  const int rounds = std::atoi(args[1].c_str()), x = std::atoi(args[2].c_str()),
            y = std::atoi(args[3].c_str());
  const std::vector<unsigned long> colours = {
      std::strtoul(args[bare ? 5 : 4].c_str(), nullptr, 16),
      std::strtoul(args[bare ? 7 : 5].c_str(), nullptr, 16)};
  Display* display = XOpenDisplay(nullptr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!display || !bus) return 1;
  const std::vector<std::string> ids = bare ? std::vector<std::string>() : desktopIds(bus);
  if (!bare && ids.size() < 2) return 1;
  Published published;
  published.current = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  g_dbus_connection_signal_subscribe(
      bus, "org.kde.plasmashell", "org.kde.PlasmaShell", "wallpaperChanged", "/PlasmaShell",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onWallpaperChanged, &published, nullptr);
  std::vector<double> times, desktops, wallpapers;
  for (int round = 0; round < rounds; ++round) {
    // Always towards the picture not shown now, so every round changes the screen.
    const int target = pixelAt(display, x, y) == colours[0] ? 1 : 0;
    published.restart(display);
    const bool sent =
        bare ? bareChange(bus, args[target == 0 ? 4 : 6])
             : call(bus, "org.kde.KWin", "/VirtualDesktopManager",
                    "org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", "org.kde.KWin.VirtualDesktopManager", "current",
                                  g_variant_new_string(ids[target].c_str())));
    const double ms = sent ? untilShown(display, x, y, colours[target], published) : -1;
    if (ms < 0) {
      std::fprintf(stderr, "round %d: the picture did not change\n", round);
      return 1;
    }
    times.push_back(ms);
    // A signal may come after the picture: a little longer for it.
    for (int wait = 0; wait < 100 && published.wallpaper < 0; ++wait) {
      published.look(display);
      usleep(1000);
    }
    if (published.desktop >= 0) desktops.push_back(published.desktop);
    if (published.wallpaper >= 0) wallpapers.push_back(published.wallpaper);
    usleep(kSettleMs * 1000 + (round % kSpreadSteps) * kSpreadUs);
  }
  report(times, desktops, wallpapers);
  g_object_unref(bus);
  XCloseDisplay(display);
  return 0;
}
