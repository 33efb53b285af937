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

// "" when an image of size may be decoded; otherwise why not ("WxH pixels is too large").
// The one limit for every format and mode, met before any pixel is decoded: a file's
// header alone can claim any size.
std::string sizeRefusal(ImageSize size);

// Decoders for a picture someone waits for, given the processors this process may run
// on: half of them, leaving the other half for shrinking, and at most four, past which the
// bands gain nothing: the last band's decoder must still read the whole file's
// entropy-coded data. On two processors that is one: two decoders there ended sooner on
// a photo decoded at 1/2, but later on one decoded at full size, whose shrinking then had
// no processor of its own.
int urgentDecodersFor(int processors);
// The same for the processors this process may run on.
int urgentDecoders();

// The image in path as opaque 8-bit RGB, turned upright by its orientation tag and
// transparent parts shown on black; null with a one-line message when it cannot be read.
// Anything but a regular file is refused at once, without waiting for a writer. A JPEG
// or PNG file cut short gives what it holds (the PNG's missing rows black), with a
// one-line warning in error.
PixbufPtr loadImage(const std::string& path, std::string& error);

// Told that rows [from, to) of a picture being made are final, in any order, each row
// once; may be called on a thread of the maker's own.
using RowsDone = std::function<void(int from, int to)>;

// How a picture may be decoded beyond its size.
struct LoadOptions {
  // Where a decoder may write the image straight into the picture it is shown in, saving
  // a copy and letting that picture go on to the screen row by row while the decoder
  // reads on: given the image's upright size, a view exactly the size needed gives for
  // it, or null.
  std::function<GdkPixbuf*(ImageSize natural)> view;
  // Told as rows of the view are final, when the image is decoded into it.
  RowsDone rowsDone;
  // Threads a large JPEG may be decoded on at once, each taking a band of its rows; worth
  // it when someone waits for the picture, since they read the file's start more than once.
  int decoders = 1;
  // The scale a shrunk JPEG is decoded at instead of decodeEighths' choice, in eighths of
  // its stored size (1 to 8), where that still gives at least the size needed; 0 for the
  // choice. For comparing scales, not for showing.
  int eighths = 0;
};

// The same, reduced to exactly the size needed gives when that is smaller than the
// image on both sides and not zero (a JPEG is then decoded at the smallest eighth of
// its size that still suffices); at its own size otherwise. A JPEG that needs no other
// step (turning, scaling up) is decoded into the options' view when they offer one; the
// view itself is returned then. After a failure the view may hold part of the image.
PixbufPtr loadImage(const std::string& path, const NeededSize& needed, std::string& error,
                    const LoadOptions& options = LoadOptions());

}  // namespace marvot
