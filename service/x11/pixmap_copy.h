#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "service/core/compressed_copies.h"
#include "service/x11/held_pixmap.h"
#include "service/x11/shared_segment.h"

// A held picture's pixels out of the server into a compressed copy, and back into a new
// held pixmap, in the server's own pixel format: nothing is converted either way, so
// the picture restored is the one shown, bit for bit. Both go through one shared-memory
// image of the whole picture, so the server copies it in a single request.
namespace marvot {

// Reads held's pixels into buffer, a shared image of held's size; false when buffer is not
// attached or held is gone. The server copies the picture in one request; into a buffer
// kept from one copy-out to the next, whose pages are mapped already, that is a plain copy.
bool readHeld(Display* display, const HeldPixmap& held, SharedImage& buffer);

// Packs the width x height picture readHeld read into buffer, on up to threads threads; it
// touches no X connection, so any thread may pack.
bool packRead(SharedImage& buffer, int width, int height, int threads, CompressedPicture& copy);

// How a restored picture's pixels reach the server.
enum class Restore {
  // The pixmap is made on the shared-memory segment itself: nothing is copied now, but
  // the server reads each new page for the first time when it first paints the picture.
  kAtOnce,
  // The server copies the segment into a pixmap of its own: longer now, and the first
  // paint is as quick as any other. For a picture restored ahead, which nobody waits for.
  kAhead,
};

// Holds copy's picture in a new pixmap of a client of its own, unpacked on up to threads
// threads, as holdWallpaper does; false with a one-line message when it cannot.
bool holdCopy(const std::string& displayName, const CompressedPicture& copy, int threads,
              Restore how, HeldPixmap& held, std::string& error);

}  // namespace marvot
