#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "service/core/compressed_copies.h"
#include "service/x11/held_pixmap.h"

// A held picture's pixels out of the server into a compressed copy, and back into a new
// held pixmap, in the server's own pixel format: nothing is converted either way, so
// the picture restored is the one shown, bit for bit. Both go through one shared-memory
// image of the whole picture, so the server copies it in a single request.
namespace marvot {

enum class CopyOut { kCopied, kFailed, kPutOff };

// Packs held's pixels on up to threads threads. kFailed when the server offers this
// connection no shared memory, or held is gone; kPutOff when putOff(), asked once the
// pixels are read and before the longer packing, says something more urgent came.
CopyOut copyHeld(Display* display, const HeldPixmap& held, int threads,
                 const std::function<bool()>& putOff, CompressedPicture& copy);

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
