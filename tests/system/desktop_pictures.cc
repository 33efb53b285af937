/*
 * Makes the one-colour PNG files the system tests use as pictures, and reads one screen pixel
 * back.
 */
#include "tests/system/desktop_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdexcept>

#include "tests/support/editor_window.h"

namespace systemtest {

void writeSolidPng(const std::string& path, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
  gdk_pixbuf_fill(pixbuf, rgba);
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  // Released before the throw, so a failed save does not leak the pixbuf.
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

std::string wallpaper() { return testsupport::pixelAt("", 10, 740); }

}  // namespace systemtest
