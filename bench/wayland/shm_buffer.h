#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

// A wl_shm buffer in memory of its own (an anonymous file mapped here and shared with
// the compositor); unmapped and destroyed on scope exit.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  uint8_t* data = nullptr;
  size_t size = 0;
  int width = 0, height = 0, stride = 0;
  uint32_t format = 0;

  ShmBuffer() = default;
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer();
};

namespace shm_buffer {

// Makes buffer width x height in format (a wl_shm format of 4 bytes a pixel) with the
// given stride (0: 4 x width); false when no memory could be had.
bool create(wl_shm* shm, int width, int height, int stride, uint32_t format, ShmBuffer& buffer);

}  // namespace shm_buffer
