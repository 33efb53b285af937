/*
 * Supplies the session tests with wallpaper images, a tolerant colour match for screenshots, and
 * the settings schema to query.
 */
#include "tests/shells/shell_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

namespace shelltest {

std::string backgroundSchema(testsupport::GnomeShell shell) {
  return shell == testsupport::GnomeShell::kCinnamon ? "org.cinnamon.desktop.background"
                                                     : "org.gnome.desktop.background";
}

bool near(std::uint32_t a, std::uint32_t b) {
  // Channels are compared separately, each may differ by at most 24: 0xff0000 matches 0xe71800 but
  // not 0xe60000.
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        24)
      return false;
  return true;
}

std::string png(std::uint32_t rgb) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
  // The fill colour is 0xRRGGBBAA, so 0x00ff00 becomes 0x00ff00ff.
  gdk_pixbuf_fill(image, rgb << 8 | 0xff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &data, &size, "png", nullptr, nullptr);
  const std::string bytes(data, size);
  g_free(data);
  g_object_unref(image);
  return bytes;
}

}  // namespace shelltest
