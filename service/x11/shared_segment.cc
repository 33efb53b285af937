/*
 * Makes System V shared-memory segments, has the X server attach them, and ends each side's hold
 * on them. SharedImage does the whole sequence in its constructor and undoes in its destructor
 * whatever was reached, so a half-made image needs no other cleanup. keepMapped() hands the
 * mapping over to a SharedMapping, which from then on is the one to detach it.
 */
#include "service/x11/shared_segment.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

#include "service/x11/x_errors.h"

namespace marvot {

bool attachSharedSegment(Display* display, XImage* image, XShmSegmentInfo& segment, size_t bytes) {
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  // Done before the shmat result is looked at, so that a failed mapping leaves no segment behind
  // either.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) return false;
  image->data = segment.shmaddr;
  // The server needs write access, since XShmGetImage has it store pixels here.
  segment.readOnly = False;
  ErrorTrap trap(display);
  // A nonzero result only means the request was sent; a refusal by the server arrives later as an
  // X error, which the trap catches.
  const bool attached = XShmAttach(display, &segment) != 0;
  return attached && !trap.failed();
}

bool sharedPixmapsOffered(Display* display) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  return XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps &&
         XShmPixmapFormat(display) == ZPixmap;
}

SharedMapping::~SharedMapping() {
  if (address_) shmdt(address_);
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    if (address_) shmdt(address_);
    address_ = std::exchange(other.address_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

SharedImage::SharedImage(Display* display, int width, int height) : display_(display) {
  if (!XShmQueryExtension(display)) return;
  const int screen = DefaultScreen(display);
  image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                           ZPixmap, nullptr, &segment_, width, height);
  if (!image_ || image_->bytes_per_line <= 0) return;
  attached_ = attachSharedSegment(display, image_, segment_, bytes());
}

SharedImage::~SharedImage() {
  if (attached_ && !keep_) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
  }
  // Tested apart from attached_, because the mapping exists even when the server refused the
  // attach.
  if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
  if (image_) {
    // The memory is the segment's; Xlib must not free it.
    image_->data = nullptr;
    XDestroyImage(image_);
  }
}

// Widened before multiplying: 1080 rows of 7680 bytes give 8294400.
size_t SharedImage::bytes() const {
  return image_ ? static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(image_->height)
                : 0;
}

SharedMapping SharedImage::keepMapped() {
  keep_ = true;
  SharedMapping mapping(segment_.shmaddr, bytes());
  // Cleared so that the destructor does not detach what the returned mapping now owns.
  segment_.shmaddr = nullptr;
  if (image_) image_->data = nullptr;
  return mapping;
}

}  // namespace marvot
