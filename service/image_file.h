#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

// Image files, read through GDK-Pixbuf's loaders.
namespace marvot {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The image in path as opaque 8-bit RGB, turned upright by its orientation tag and
// transparent parts shown on black; null with a one-line message when it cannot be read.
PixbufPtr loadImage(const std::string& path, std::string& error);

}  // namespace marvot
