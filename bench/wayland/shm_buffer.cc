/*
 * Makes pixel memory that this process and the compositor both see, and hands it over as a
 * wl_buffer. The target is filled in only after the mapping succeeded, so a refused call leaves it
 * as it was.
 */
#include "shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

ShmBuffer::~ShmBuffer() {
  if (buffer) wl_buffer_destroy(buffer);
  if (data) munmap(data, size);
}

namespace shm_buffer {

bool create(wl_shm* shm, int width, int height, int stride, uint32_t format, ShmBuffer& buffer) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return false;
  if (stride == 0) stride = width * 4;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  // The protocol carries the pool size as a signed 32-bit number: 32768x32768 at 4 bytes a pixel
  // is refused here.
  if (size > INT32_MAX) return false;
  const int fd = memfd_create("wallpaper", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* data = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
  buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  // The wl_buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so
  // neither is needed any more.
  wl_shm_pool_destroy(pool);
  close(fd);
  buffer.data = static_cast<uint8_t*>(data);
  buffer.size = size;
  buffer.width = width;
  buffer.height = height;
  buffer.stride = stride;
  buffer.format = format;
  return true;
}

}  // namespace shm_buffer
