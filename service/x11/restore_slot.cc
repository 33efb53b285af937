#include "service/x11/restore_slot.h"

#include <X11/Xutil.h>

#include <cstring>

namespace marvot {

bool makeRestoreSlot(const std::string& displayName, int width, int height, RestoreSlot& slot,
                     std::string& error) {
  RestoreSlot made;
  const bool held = holdDrawn(
      displayName, width, height,
      [&](Display* d, std::string& drawError) -> Pixmap {
        SharedImage shared(d, width, height);
        if (!sharedPixmapsOffered(d) || !shared.attached()) {
          drawError = "the X server offers no shared-memory pixmaps";
          return None;
        }
        XImage* image = shared.image();
        // Written once here, so that every page exists in this process from now on.
        std::memset(image->data, 0, shared.bytes());
        const Pixmap pixmap =
            XShmCreatePixmap(d, DefaultRootWindow(d), image->data, shared.segment(), width, height,
                             static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
        // The server reads the pixmap into its own memory, which is the same: every page is
        // then mapped in the server too, before any switch waits for its first paint.
        XShmGetImage(d, pixmap, image, 0, 0, AllPlanes);
        made.rowBytes = static_cast<size_t>(image->bytes_per_line);
        made.memory = shared.keepMapped();
        return pixmap;
      },
      made.held, error);
  if (!held) return false;
  slot = std::move(made);
  return true;
}

bool fitsSlot(const RestoreSlot& slot, const CompressedPicture& copy) {
  return copy.width == slot.held.width && copy.height == slot.held.height &&
         copy.rowBytes == slot.rowBytes;
}

bool fillSlot(RestoreSlot& slot, const CompressedPicture& copy, int threads) {
  slot.filled = false;
  return fitsSlot(slot, copy) &&
         decompressPicture(copy, slot.memory.data(), slot.rowBytes, threads);
}

}  // namespace marvot
