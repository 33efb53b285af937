#include "service/x11/pixmap_copy.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/shm.h>

#include <algorithm>

#include "service/x11/shared_segment.h"
#include "service/x11/x_errors.h"

namespace marvot {
namespace {

// A ZPixmap image of the default screen's depth in a shared-memory segment that the
// server has attached; attached() is false when it could not be made.
class SharedImage {
 public:
  SharedImage(Display* display, int width, int height) : display_(display) {
    if (!XShmQueryExtension(display)) return;
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &segment_, width, height);
    if (!image_ || image_->bytes_per_line <= 0) return;
    attached_ = attachSharedSegment(display, image_, segment_,
                                    static_cast<size_t>(image_->bytes_per_line) * height);
  }
  ~SharedImage() {
    if (attached_ && !keep_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1))
      shmdt(segment_.shmaddr);
    if (image_) {
      // The memory is the segment's; Xlib must not free it.
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  bool attached() const { return attached_; }
  // The server keeps the segment for a pixmap made on it: it goes with that pixmap's
  // client. Only this process's mapping goes with this image.
  void keepAttached() { keep_ = true; }
  XImage* image() { return image_; }
  XShmSegmentInfo* segment() { return &segment_; }

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  bool keep_ = false;
};

// True when the server makes pixmaps on shared memory of the image format.
bool sharedPixmaps(Display* display) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  return XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps &&
         XShmPixmapFormat(display) == ZPixmap;
}

}  // namespace

CopyOut copyHeld(Display* display, const HeldPixmap& held, int threads,
                 const std::function<bool()>& putOff, CompressedPicture& copy) {
  if (held.width <= 0 || held.height <= 0) return CopyOut::kFailed;
  SharedImage shared(display, held.width, held.height);
  if (!shared.attached()) return CopyOut::kFailed;
  XImage* image = shared.image();
  ErrorTrap trap(display);
  const bool read = XShmGetImage(display, held.pixmap, image, 0, 0, AllPlanes) != 0;
  if (trap.failed() || !read) return CopyOut::kFailed;
  if (putOff && putOff()) return CopyOut::kPutOff;
  const size_t rowBytes = static_cast<size_t>(image->bytes_per_line);
  return compressPicture(reinterpret_cast<const unsigned char*>(image->data), rowBytes, held.width,
                         held.height, rowBytes, threads, copy)
             ? CopyOut::kCopied
             : CopyOut::kFailed;
}

bool holdCopy(const std::string& displayName, const CompressedPicture& copy, int threads,
              Restore how, HeldPixmap& held, std::string& error) {
  return holdDrawn(
      displayName, copy.width, copy.height,
      [&](Display* d, std::string& drawError) -> Pixmap {
        SharedImage shared(d, copy.width, copy.height);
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
        if (how == Restore::kAtOnce && sharedPixmaps(d)) {
          // The segment becomes the pixmap's memory: the server copies nothing.
          const Pixmap pixmap = XShmCreatePixmap(d, root, image->data, shared.segment(), copy.width,
                                                 copy.height, depth);
          shared.keepAttached();
          return pixmap;
        }
        const Pixmap pixmap = XCreatePixmap(d, root, copy.width, copy.height, depth);
        const GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XShmPutImage(d, pixmap, gc, image, 0, 0, 0, 0, copy.width, copy.height, False);
        XFreeGC(d, gc);
        // The segment goes once the server has copied it.
        XSync(d, False);
        return pixmap;
      },
      held, error);
}

}  // namespace marvot
