// screencopy_watch: samples one pixel, the centre, of every output on every frame the
// compositor makes, for as long as it runs (wlr-screencopy, one 1x1 region a frame).
// Each sample is a line on standard output:
//   OUTPUT FRAME_NS RECEIVED_NS RRGGBB
// FRAME_NS is the frame's own time as the compositor gives it, RECEIVED_NS when the
// sample arrived here, both on CLOCK_MONOTONIC. A line "ready" follows the first
// sample of every output.
#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shm_buffer.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// One monitor and its sampling loop: onDone starts the first capture, and each ready or failed
// frame starts the next. The listeners hold a raw pointer to it.
struct Output {
  wl_output* output = nullptr;
  std::string name;
  int width = 0, height = 0, scale = 1;
  // Set by the first done event and the first delivered pixel; neither is ever cleared.
  bool described = false, sampled = false;
  // The capture in flight, null between captures; capture relies on it to keep one at a time for
  // each output.
  zwlr_screencopy_frame_v1* frame = nullptr;
  std::unique_ptr<ShmBuffer> buffer;
};

struct State {
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  // Held by pointer so that an Output keeps its address while the vector grows.
  std::vector<std::unique_ptr<Output>> outputs;
  bool announced = false;
};

State state;

long long nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The pixel as 0xRRGGBB whichever 32-bit order the compositor chose.
unsigned rgb(uint32_t pixel, uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      // Red sits in the low byte here, so red and blue change places: 0x332211 becomes 0x112233.
      return (pixel & 0xff) << 16 | (pixel & 0xff00) | (pixel >> 16 & 0xff);
    default:
      return pixel & 0xffffff;
  }
}

void capture(Output& output);

void onBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
              uint32_t height, uint32_t stride) {
  auto& output = *static_cast<Output*>(data);
  const std::unique_ptr<ShmBuffer>& kept = output.buffer;
  // The copy needs a buffer with exactly the announced format, size and stride, so the kept one is
  // reused only when all four match.
  if (!kept || kept->format != format || kept->width != static_cast<int>(width) ||
      kept->height != static_cast<int>(height) || kept->stride != static_cast<int>(stride)) {
    auto buffer = std::make_unique<ShmBuffer>();
    if (!shm_buffer::create(state.shm, static_cast<int>(width), static_cast<int>(height),
                            static_cast<int>(stride), format, *buffer)) {
      std::fprintf(stderr, "screencopy_watch: no memory for a %ux%u sample\n", width, height);
      return;
    }
    // Moved in only once it is complete; the old buffer is unmapped and destroyed here.
    output.buffer = std::move(buffer);
  }
  zwlr_screencopy_frame_v1_copy(frame, output.buffer->buffer);
}

void onFlags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}

void onReady(void* data, zwlr_screencopy_frame_v1* frame, uint32_t secondsHigh, uint32_t secondsLow,
             uint32_t nanoseconds) {
  // Read before anything else, so that formatting and printing do not count towards the arrival
  // time.
  const long long received = nowNs();
  auto& output = *static_cast<Output*>(data);
  // The protocol sends 64-bit seconds as two halves: high 1 and low 5 make 4294967301.
  const long long seconds = static_cast<long long>(secondsHigh) << 32 | secondsLow;
  uint32_t pixel = 0;
  if (output.buffer) std::memcpy(&pixel, output.buffer->data, sizeof pixel);
  std::printf("%s %lld %lld %06x\n", output.name.c_str(), seconds * 1000000000LL + nanoseconds,
              received, rgb(pixel, output.buffer ? output.buffer->format : 0));
  output.sampled = true;
  // The first sample of the last output to deliver one prints the line, after that sample's own
  // line; announced then keeps it from being printed again.
  if (!state.announced) {
    bool all = true;
    for (const auto& o : state.outputs) all = all && o->sampled;
    if (all) std::printf("ready\n");
    state.announced = all;
  }
  // Standard output into a pipe is block-buffered, so without this a reader would get its samples
  // late and in bursts.
  std::fflush(stdout);
  zwlr_screencopy_frame_v1_destroy(frame);
  // Must be cleared before capture, which returns at once while a frame is set.
  output.frame = nullptr;
  capture(output);
}

void onFailed(void* data, zwlr_screencopy_frame_v1* frame) {
  auto& output = *static_cast<Output*>(data);
  zwlr_screencopy_frame_v1_destroy(frame);
  output.frame = nullptr;
  // An output being reconfigured fails a copy; the next frame is asked for at once.
  capture(output);
}

// The null entries belong to events of later protocol versions, which are not sent because
// onGlobal binds the manager at version 1. At that version the buffer event alone is enough to ask
// for the copy.
const zwlr_screencopy_frame_v1_listener kFrameListener = {
    onBuffer, onFlags, onReady, onFailed, nullptr, nullptr, nullptr,
};

void capture(Output& output) {
  if (!output.described || output.frame) return;
  // The region is given in logical coordinates while the mode is in pixels: 3840x2160 at scale 2
  // samples 960, 540.
  const int x = output.width / output.scale / 2, y = output.height / output.scale / 2;
  // The 0 leaves the cursor out, so a pointer resting on the centre does not change the colour.
  output.frame = zwlr_screencopy_manager_v1_capture_output_region(state.screencopy, 0,
                                                                  output.output, x, y, 1, 1);
  zwlr_screencopy_frame_v1_add_listener(output.frame, &kFrameListener, &output);
}

void onGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t) {}

void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto& output = *static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) output.width = width, output.height = height;
}

// Done closes a batch of output events, so size, scale and name are all in place before the first
// capture. A later done finds a frame in flight and changes nothing, or starts a capture if there
// is none.
void onDone(void* data, wl_output*) {
  auto& output = *static_cast<Output*>(data);
  output.described = true;
  capture(output);
}

void onScale(void* data, wl_output*, int32_t factor) {
  // Keeps the scale at 1 or more, since capture divides by it.
  static_cast<Output*>(data)->scale = factor > 0 ? factor : 1;
}

void onName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; }

void onDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {onGeometry, onMode, onDone,
                                            onScale,    onName, onDescription};

void onGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    state.shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    state.screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 4) {
    auto output = std::make_unique<Output>();
    output->output =
        static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, 4));
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    state.outputs.push_back(std::move(output));
  }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "screencopy_watch: no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, nullptr);
  // Brings the globals; the events of the outputs bound during it come later, in the loop below.
  wl_display_roundtrip(display);
  if (!state.shm || !state.screencopy || state.outputs.empty()) {
    std::fprintf(stderr, "screencopy_watch: the compositor offers no screencopy or output\n");
    return 1;
  }
  // All the sampling happens in the callbacks run from here, until the connection fails.
  while (wl_display_dispatch(display) != -1) {
  }
  return 0;
}
