/*
 * Moves a picture's pixels between a server pixmap and a compressed copy by way of a shared-memory
 * image. Going out, readHeld fills the buffer over the X connection and packRead then compresses
 * it without one, so the buffer must stay untouched between the two. Coming back, holdCopy gives
 * holdDrawn a callback that unpacks the copy into a new shared image and makes the pixmap from
 * that.
 */
#include "service/x11/pixmap_copy.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "service/x11/shared_segment.h"
#include "service/x11/x_errors.h"

namespace marvot {

bool readHeld(Display* display, const HeldPixmap& held, SharedImage& buffer) {
  XImage* image = buffer.image();
  // The request reads exactly the image's width and height from the pixmap's corner, so a smaller
  // buffer would get only part of the picture and a larger one an X error.
  if (!buffer.attached() || held.width != image->width || held.height != image->height)
    return false;
  ErrorTrap trap(display);
  const bool read = XShmGetImage(display, held.pixmap, image, 0, 0, AllPlanes) != 0;
  return !trap.failed() && read;
}

bool packRead(SharedImage& buffer, int width, int height, int threads, CompressedPicture& copy) {
  XImage* image = buffer.image();
  const size_t rowBytes = static_cast<size_t>(image->bytes_per_line);
  return compressPicture(reinterpret_cast<const unsigned char*>(image->data), rowBytes, width,
                         height, rowBytes, threads, copy);
}

bool holdCopy(const std::string& displayName, const CompressedPicture& copy, int threads,
              Restore how, HeldPixmap& held, std::string& error) {
  return holdDrawn(
      displayName, copy.width, copy.height,
      [&](Display* d, std::string& drawError) -> Pixmap {
        SharedImage shared(d, copy.width, copy.height);
        // This can be null when the image could not be made; attached() is then false, and is
        // tested first below.
        XImage* image = shared.image();
        // Rows of another length were read from a server of another format.
        if (!shared.attached() || static_cast<size_t>(image->bytes_per_line) != copy.rowBytes ||
            !decompressPicture(copy, reinterpret_cast<unsigned char*>(image->data), copy.rowBytes,
                               threads)) {
          drawError = "the copy of the wallpaper cannot be restored";
          return None;
        }
        const Window root = DefaultRootWindow(d);
        const unsigned depth = static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d)));
        if (how == Restore::kAtOnce && sharedPixmapsOffered(d)) {
          // The segment becomes the pixmap's memory: the server copies nothing.
          const Pixmap pixmap = XShmCreatePixmap(d, root, image->data, shared.segment(), copy.width,
                                                 copy.height, depth);
          // Stops the destructor of shared from asking the server to detach; this process's own
          // mapping still goes there.
          shared.keepAttached();
          return pixmap;
        }
        const Pixmap pixmap = XCreatePixmap(d, root, copy.width, copy.height, depth);
        const GC gc = XCreateGC(d, pixmap, 0, nullptr);
        // The last argument asks for no completion event; the XSync below does the waiting
        // instead.
        XShmPutImage(d, pixmap, gc, image, 0, 0, 0, 0, copy.width, copy.height, False);
        XFreeGC(d, gc);
        // The segment goes once the server has copied it.
        XSync(d, False);
        return pixmap;
      },
      held, error);
}

}  // namespace marvot
