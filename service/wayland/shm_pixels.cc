#include "service/wayland/shm_pixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace marvot::wayland {

ShmPixels::~ShmPixels() { unmap(); }

// The descriptor of new shared memory for width × height pixels, unmapped.
bool ShmPixels::makeMemory(int width, int height, std::string& error) {
  // wl_shm sizes and strides are 32-bit signed.
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4 ||
      static_cast<long long>(width) * 4 * height > std::numeric_limits<int>::max()) {
    error = "cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
            " wallpaper buffer";
    return false;
  }
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  common::UniqueFd fd(memfd_create("marvot-wallpaper", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid() || ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) {
    error = std::string("cannot make shared memory for a wallpaper: ") + std::strerror(errno);
    return false;
  }
  unmap();
  fd_ = std::move(fd);
  width_ = width;
  height_ = height;
  bytes_ = bytes;
  return true;
}

bool ShmPixels::allocate(int width, int height, std::string& error) {
  if (!makeMemory(width, height, error)) return false;
  void* mapped = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  if (mapped == MAP_FAILED) {
    error = std::string("cannot map shared memory for a wallpaper: ") + std::strerror(errno);
    fd_.reset();
    return false;
  }
  // The compositor maps it too; a shrink behind its back would crash it.
  fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  pixels_ = static_cast<std::uint32_t*>(mapped);
  return true;
}

namespace {

// More threads than this fault the memory's pages in no faster: they wait on each other.
constexpr int kMostCopyThreads = 4;

}  // namespace

// On several threads, read() into the mapped memory is the fastest copy: the threads
// fault the new pages in side by side. On one, sendfile() is: the memory gets the file's
// pages without zeroing them first. Either way a file cut short meanwhile only gives
// fewer bytes, never a fault.
bool ShmPixels::copyKept(const CachedPixels& kept, int threads, std::string& error) {
  threads = std::min(threads, kMostCopyThreads);
  bool copied = true;
  if (threads > 2) {
    if (!allocate(kept.width, kept.height, error)) return false;
    const int bandRows = (kept.height + threads - 1) / threads;
    std::vector<std::thread> workers;
    std::vector<char> done(static_cast<size_t>(threads), 0);
    for (int top = 0, i = 0; top < kept.height; top += bandRows, ++i)
      workers.emplace_back([&, top, i] {
        done[i] = readCachedRows(kept, top, std::min(bandRows, kept.height - top),
                                 pixels_ + static_cast<size_t>(top) * kept.width);
      });
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < workers.size(); ++i) copied = copied && done[i];
  } else {
    if (!makeMemory(kept.width, kept.height, error)) return false;
    off_t offset = kept.pixelsAt;
    for (size_t left = bytes_; left > 0 && copied;) {
      const ssize_t sent = sendfile(fd_.get(), kept.fd.get(), &offset, left);
      if (sent < 0 && errno == EINTR) continue;
      copied = sent > 0;
      if (copied) left -= static_cast<size_t>(sent);
    }
    fcntl(fd_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  }
  if (!copied) {
    error = "cannot copy a kept wallpaper: its file is shorter than its header says";
    unmap();
    fd_.reset();
  }
  return copied;
}

void ShmPixels::unmap() {
  if (pixels_) munmap(pixels_, bytes_);
  // Null marks the memory as unmapped, so the destructor does not unmap it twice; the size fields
  // and descriptor stay valid.
  pixels_ = nullptr;
}

void toXrgb(const GdkPixbuf* image, std::uint32_t* out) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* rows = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded: 3 pixels of 3 channels fill 9 bytes, but the stride may be 12. The
    // output has no such gaps.
    const guchar* in = rows + static_cast<size_t>(y) * stride;
    std::uint32_t* row = out + static_cast<size_t>(y) * width;
    // Stepping by channels passes over a fourth, alpha byte if there is one. Bytes 0x12, 0x34,
    // 0x56 become 0x00123456.
    for (int x = 0; x < width; ++x, in += channels)
      row[x] =
          static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
  }
}

}  // namespace marvot::wayland
