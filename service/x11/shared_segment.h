#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

namespace marvot {

// Gives image (made by XShmCreateImage with &segment) a private 0600 segment of bytes as
// its data and has the server attach it. The segment is marked for removal at once, so it
// goes with its last detach even when this process ends in the middle (a lost connection
// ends it on the spot); Linux still lets the server attach a segment so marked. False when
// any step failed: a server on another host, or one that may not read our memory, refuses
// the attach. segment.shmaddr then holds what shmat gave, for the caller to detach.
bool attachSharedSegment(Display* display, XImage* image, XShmSegmentInfo& segment, size_t bytes);

// True when the server makes pixmaps on shared memory of the image format.
bool sharedPixmapsOffered(Display* display);

// This process's mapping of a shared-memory segment, detached when it goes.
class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(char* address, size_t bytes) : address_(address), bytes_(bytes) {}
  ~SharedMapping();
  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  unsigned char* data() const { return reinterpret_cast<unsigned char*>(address_); }
  size_t bytes() const { return bytes_; }

 private:
  char* address_ = nullptr;
  size_t bytes_ = 0;
};

// A ZPixmap image of the default screen's depth in a shared-memory segment that the
// server has attached; attached() is false when it could not be made. Going, it has the
// server detach the segment, unless keepAttached() or keepMapped() said otherwise.
class SharedImage {
 public:
  SharedImage(Display* display, int width, int height);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  bool attached() const { return attached_; }
  // The server keeps the segment for a pixmap made on it: it goes with that pixmap's
  // client. Only this process's mapping goes with this image.
  void keepAttached() { keep_ = true; }
  // As keepAttached, and this process's mapping stays too, in what is returned.
  SharedMapping keepMapped();
  XImage* image() { return image_; }
  XShmSegmentInfo* segment() { return &segment_; }
  size_t bytes() const;

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  bool keep_ = false;
};

}  // namespace marvot
