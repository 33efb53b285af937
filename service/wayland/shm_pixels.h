#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/unique_fd.h"
#include "service/core/disk_cache.h"

// A rendered wallpaper in shared memory, in the one format every Wayland compositor takes
// (wl_shm XRGB8888: 32-bit pixels 0x00RRGGBB in the host's byte order), ready to become a
// wl_buffer. Display-free, so a render thread can make it.
namespace marvot::wayland {

class ShmPixels {
 public:
  ShmPixels() = default;
  ~ShmPixels();
  ShmPixels(const ShmPixels&) = delete;
  ShmPixels& operator=(const ShmPixels&) = delete;

  // Anonymous shared memory for width × height pixels; false with a message when the size
  // is impossible or the memory cannot be had.
  bool allocate(int width, int height, std::string& error);
  // Shared memory holding the pixels of the picture kept on disk, which are in the
  // buffer's own format, copied by the kernel on up to threads threads (on one or two it
  // is never mapped here, and pixels() is null); false with a message when the size is
  // impossible or the file gives fewer bytes.
  bool copyKept(const CachedPixels& kept, int threads, std::string& error);
  // Unmaps the pixels here; the descriptor (and whoever mapped it) keeps them.
  void unmap();

  int fd() const { return fd_.get(); }
  std::uint32_t* pixels() const { return pixels_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 4; }
  size_t bytes() const { return bytes_; }

 private:
  bool makeMemory(int width, int height, std::string& error);

  common::UniqueFd fd_;
  std::uint32_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
  size_t bytes_ = 0;
};

// The opaque RGB image's pixels as XRGB8888 into out, width × height pixels with no gaps;
// the image must be that size.
void toXrgb(const GdkPixbuf* image, std::uint32_t* out);

}  // namespace marvot::wayland
