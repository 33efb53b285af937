// shell-screenshot: the whole screen of the session's GNOME Shell, as a binary PPM on
// standard output. The shell lets only its own screenshot tool take one, known by the
// bus name it owns, so this owns that name first.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace

int main() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  // 4: do not queue behind another owner.
  GVariant* owned =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4u), "(u)");
  if (!owned) return 1;
  g_variant_unref(owned);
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
