#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>

// Image files: JPEG through libjpeg, decoded no larger than needed; every other format
// through GDK-Pixbuf's loaders.
namespace marvot {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct ImageSize {
  int width = 0;
  int height = 0;
};

// Given an image's upright size, the size it will be shown at.
using NeededSize = std::function<ImageSize(ImageSize natural)>;

// The image in path as opaque 8-bit RGB, turned upright by its orientation tag and
// transparent parts shown on black; null with a one-line message when it cannot be read.
// Anything but a regular file is refused at once, without waiting for a writer.
PixbufPtr loadImage(const std::string& path, std::string& error);

// The same, reduced to exactly the size needed gives when that is smaller than the
// image on both sides and not zero (a JPEG is then decoded at 1/2, 1/4 or 1/8 of its
// size where that still suffices); at its own size otherwise.
PixbufPtr loadImage(const std::string& path, const NeededSize& needed, std::string& error);

}  // namespace marvot
