#pragma once

#include <string>

#include "service/core/cache_key.h"
#include "service/core/compressed_copies.h"
#include "service/x11/held_pixmap.h"
#include "service/x11/shared_segment.h"

// A screen-sized pixmap on shared memory that stays attached and mapped on both sides,
// into which a switch unpacks a picture back from its compressed copy. A fresh segment
// costs the kernel a fault for each of its pages twice over, in this process as it unpacks
// and in the server as it first paints: most of a restore's time. A slot pays that once,
// when it is made, so a restore into it costs the unpacking alone and its first paint is
// as quick as any other. The pixmap is held as any other (held_pixmap.h): another setter
// may free it as setters agree.
namespace marvot {

struct RestoreSlot {
  HeldPixmap held;
  SharedMapping memory;  // the pixmap's pixels, as this process sees them
  size_t rowBytes = 0;
  bool filled = false;  // key's picture is in it
  CacheKey key;
  unsigned long filledAt = 0;  // when, counted by the owner
};

// Makes a width x height slot on a connection of its own to displayName, its pages faulted
// in on both sides; false with a one-line message when the server offers no pixmaps on
// shared memory or refuses.
bool makeRestoreSlot(const std::string& displayName, int width, int height, RestoreSlot& slot,
                     std::string& error);

// True when copy's rows unpack into slot as they are.
bool fitsSlot(const RestoreSlot& slot, const CompressedPicture& copy);

// Unpacks copy into slot on up to threads threads; false when it does not fit or is damaged.
// The slot must not be on the root meanwhile: the server reads its pixels as they are.
bool fillSlot(RestoreSlot& slot, const CompressedPicture& copy, int threads);

}  // namespace marvot
