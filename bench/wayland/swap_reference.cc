// swap_reference IMAGE...: the floor a workspace switch is measured against. Every
// image is fitted to every output (proportions kept, black around it) into a wl_shm
// buffer before anything is timed; each output gets one surface on the background
// layer, and a workspace event from sway is answered by nothing but attaching that
// output's ready buffer, damaging and committing. Workspace N shows image N-1 modulo
// the count. On wayfire (WAYFIRE_SOCKET set) its "wset-workspace-changed" event is
// answered the same way, workspace N being the output's Nth place row by row in its
// grid. Elsewhere (labwc) the workspaces come through ext-workspace,
// whose one group holds every output: the Nth workspace in the compositor's order is
// workspace N on every output, answered at the compositor's "done" the same way. Prints
// "ready" once every output shows its picture.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ext_workspaces.h"
#include "json_scan.h"
#include "shm_buffer.h"
#include "sway_ipc.h"
#include "wayfire_ipc.h"
// The generated header names a parameter "namespace", a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// One screen with its surface and its ready pictures. Its address is the data of its listeners, so
// it lives behind a unique_ptr and stays put when the vector of outputs grows. width and height
// are in the mode's pixels.
struct Output {
  wl_output* output = nullptr;
  std::string name;
  int width = 0, height = 0, scale = 1;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  bool configured = false;
  std::vector<std::unique_ptr<ShmBuffer>> pictures;
  int shown = 0;  // the index into pictures to show
};

struct State {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  bool sway = false;     // workspaces from sway's IPC
  bool wayfire = false;  // from wayfire's; from ext-workspace when neither
  ext_workspaces::Manager workspaces;
};

// Shared by the registry's handlers, which are given no data pointer, and by the event handling
// below.
State state;

// The image fitted into width x height, as XRGB8888 rows.
bool render(GdkPixbuf* image, ShmBuffer& target) {
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int width = target.width, height = target.height;
  // The smaller ratio lets the whole image fit: 4000 x 3000 on 1920 x 1080 gives 0.48 and 0.36, so
  // 0.36, a picture of 1440 x 1080 and black bars 240 wide.
  const double factor = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  const int fw = static_cast<int>(std::lround(w * factor));
  const int fh = static_cast<int>(std::lround(h * factor));
  GdkPixbuf* screen = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!screen) return false;
  gdk_pixbuf_fill(screen, 0x000000ff);
  // The offsets are passed twice, once for the rectangle to fill and once for where the scaled
  // image's origin falls in it; both must be the same corner.
  gdk_pixbuf_scale(image, screen, (width - fw) / 2, (height - fh) / 2, fw, fh, (width - fw) / 2,
                   (height - fh) / 2, factor, factor, GDK_INTERP_BILINEAR);
  const guchar* pixels = gdk_pixbuf_read_pixels(screen);
  const int stride = gdk_pixbuf_get_rowstride(screen);
  for (int y = 0; y < height; ++y) {
    // The buffer and the pixbuf have strides of their own, so each row's start is worked out
    // separately.
    auto* row = reinterpret_cast<uint32_t*>(target.data + static_cast<size_t>(y) * target.stride);
    const guchar* p = pixels + static_cast<size_t>(y) * stride;
    // The pixbuf was made without alpha, hence 3 bytes a pixel; the unused top byte is set to
    // 0xff.
    for (int x = 0; x < width; ++x, p += 3) row[x] = 0xffu << 24 | p[0] << 16 | p[1] << 8 | p[2];
  }
  g_object_unref(screen);
  return true;
}

// Before the first configure only shown matters: layer-shell forbids attaching a buffer that
// early, and onConfigure calls here again once it may be done.
void show(Output& output) {
  if (!output.configured || output.pictures.empty()) return;
  wl_surface_attach(output.surface, output.pictures[output.shown]->buffer, 0, 0);
  // Larger than any surface, so all of it is damaged without knowing its size.
  wl_surface_damage_buffer(output.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(output.surface);
}

// With 3 images, "5" gives (5 - 1) % 3 = 1. Text without a number, zero and negative numbers give
// picture 0. count must not be 0.
int pictureFor(const std::string& number, size_t count) {
  const long n = std::strtol(number.c_str(), nullptr, 10);
  return n >= 1 ? static_cast<int>((n - 1) % static_cast<long>(count)) : 0;
}

// The pointer is borrowed from state; null when no output has that name.
Output* outputNamed(const std::string& name) {
  for (auto& output : state.outputs)
    if (output->name == name) return output.get();
  return nullptr;
}

// A workspace that gained focus is the one its output shows.
void onWorkspaceEvent(const std::string& event, size_t count) {
  // Other kinds of change leave what the outputs show as it is.
  if (json_scan::unquote(json_scan::member(event, "change")) != "focus") return;
  const std::string current = json_scan::member(event, "current");
  Output* output = outputNamed(json_scan::unquote(json_scan::member(current, "output")));
  if (!output) return;
  output->shown = pictureFor(json_scan::member(current, "num"), count);
  show(*output);
}

// The acknowledgement has to come before the commit that answers it. The suggested size is ignored
// because the pictures are already rendered at the mode's size; later configures are acknowledged
// without a redraw.
void onConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
  auto& output = *static_cast<Output*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (!output.configured) {
    output.configured = true;
    show(output);
  }
}

// The compositor closing any one of the surfaces ends the whole program, with status 0.
void onClosed(void*, zwlr_layer_surface_v1*) { std::exit(0); }

const zwlr_layer_surface_v1_listener kLayerListener = {onConfigure, onClosed};

void onGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t) {}

void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto& output = *static_cast<Output*>(data);
  // An output may announce several modes; only the current one gives the size of its buffers.
  if (flags & WL_OUTPUT_MODE_CURRENT) output.width = width, output.height = height;
}

// Nothing to do at the end of a batch: the handlers store each value at once and main reads them
// after its roundtrips.
void onDone(void*, wl_output*) {}

void onScale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = factor > 0 ? factor : 1;
}

void onName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; }

void onDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {onGeometry, onMode, onDone,
                                            onScale,    onName, onDescription};

void onGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  // wl_surface_damage_buffer needs version 4, as does wl_output's name event below, by which the
  // IPC events find their output.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    state.compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, id, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    state.shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    state.layerShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, id, &zwlr_layer_shell_v1_interface, 1));
  } else if (!state.sway && !state.wayfire &&
             ext_workspaces::bindIfManager(registry, id, interface, state.workspaces)) {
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

// Reads each image once and renders it for every output. Pictures are added in the order of the
// arguments, so one index means the same image on all outputs. The outputs' sizes must already be
// known.
bool renderAll(char** paths, int count) {
  for (int i = 0; i < count; ++i) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(paths[i], nullptr);
    if (!image) {
      std::fprintf(stderr, "swap_reference: cannot read %s\n", paths[i]);
      return false;
    }
    for (auto& output : state.outputs) {
      auto picture = std::make_unique<ShmBuffer>();
      if (!shm_buffer::create(state.shm, output->width, output->height, 0, WL_SHM_FORMAT_XRGB8888,
                              *picture) ||
          !render(image, *picture))
        return false;
      output->pictures.push_back(std::move(picture));
    }
    g_object_unref(image);
  }
  return true;
}

// Each output starts on the workspace sway shows there now.
void takeVisible(const sway_ipc::Connection& ipc, size_t count) {
  std::string reply;
  // Without a reply every output simply starts on picture 0.
  if (!sway_ipc::request(ipc, sway_ipc::kGetWorkspaces, "", reply)) return;
  for (const std::string& workspace : json_scan::elements(reply)) {
    // member returns raw text, so the boolean is compared without quotes.
    if (json_scan::member(workspace, "visible") != "true") continue;
    Output* output = outputNamed(json_scan::unquote(json_scan::member(workspace, "output")));
    if (output) output->shown = pictureFor(json_scan::member(workspace, "num"), count);
  }
}

// The output a wayfire event or list names shows the picture of its place.
void takeWayfire(const wayfire_ipc::Output& described, size_t count) {
  Output* output = outputNamed(described.name);
  // Without at least one column there is no grid to count places in, so the output keeps its
  // picture.
  if (!output || described.columns < 1) return;
  output->shown = pictureFor(std::to_string(wayfire_ipc::numberOf(described)), count);
}

void onWayfireEvent(const std::string& event, size_t count) {
  if (json_scan::unquote(json_scan::member(event, "event")) != "wset-workspace-changed") return;
  const wayfire_ipc::Output described =
      wayfire_ipc::parseOutput(json_scan::member(event, "output-data"));
  // Only sets the index, since main also uses it before there are surfaces; the drawing is the
  // next line's.
  takeWayfire(described, count);
  if (Output* output = outputNamed(described.name)) show(*output);
}

// The active workspace of ext-workspace's group, on every output; false when it did not
// change.
bool takeActive(size_t count) {
  // These positions count from 0, so nothing is subtracted as pictureFor does: position 4 with 3
  // images gives picture 1.
  const std::vector<size_t> active = ext_workspaces::active(state.workspaces);
  if (active.empty()) return false;
  const int picture = static_cast<int>(active.front() % count);
  bool changed = false;
  for (auto& output : state.outputs) {
    // Compared before the assignment below overwrites it, and without leaving early, so every
    // output gets the new index.
    changed = changed || output->shown != picture;
    output->shown = picture;
  }
  return changed;
}

void makeSurfaces() {
  for (auto& output : state.outputs) {
    output->surface = wl_compositor_create_surface(state.compositor);
    // The buffers are in the mode's pixels; the scale tells the compositor how they map to its
    // logical size.
    wl_surface_set_buffer_scale(output->surface, output->scale);
    output->layer =
        zwlr_layer_shell_v1_get_layer_surface(state.layerShell, output->surface, output->output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "wallpaper");
    zwlr_layer_surface_v1_set_anchor(
        output->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // -1 stretches the surface under panels; it is not moved aside for the space they reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(output->layer, -1);
    // Zero leaves the size to the compositor, which the protocol allows only with opposite edges
    // anchored, as above.
    zwlr_layer_surface_v1_set_size(output->layer, 0, 0);
    zwlr_layer_surface_v1_add_listener(output->layer, &kLayerListener, output.get());
    // This first commit carries no buffer; it asks for the configure that lets show attach one.
    wl_surface_commit(output->surface);
  }
}

// Answers the compositor's news until it goes away: sway's or wayfire's events on their
// connection, ext-workspace's on the display's.
int run(wl_display* display, const sway_ipc::Connection& swayEvents,
        const wayfire_ipc::Connection& wayfireEvents, size_t count) {
  // The descriptor is negative when neither IPC is in use, and then only the display is polled.
  const int events = state.sway ? swayEvents.fd : wayfireEvents.fd;
  pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {events, POLLIN, 0}};
  const nfds_t watched = events >= 0 ? 2 : 1;
  // wl_display_prepare_read fails while events are still queued, so those are dispatched first.
  // Once it succeeds, every path must end in exactly one read or cancel.
  for (;;) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // Sends the commits made in the last pass before sleeping; otherwise they could wait in the
    // client's buffer.
    wl_display_flush(display);
    // A signal can interrupt poll; the prepared read is given up and the loop starts again.
    if (poll(fds, watched, -1) < 0) {
      wl_display_cancel_read(display);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) != 0) return 1;
    } else {
      wl_display_cancel_read(display);
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return 1;
    // Runs the handlers for what was just read, among them the one that sets done, so it has to
    // come before the test below.
    wl_display_dispatch_pending(display);
    // Several batches dispatched together lead to one redraw, and none when the active workspace
    // stayed the same.
    if (state.workspaces.done) {
      state.workspaces.done = false;
      if (takeActive(count))
        for (auto& output : state.outputs) show(*output);
    }
    // A hangup counts too, so that receive fails and ends the loop. One message is handled a pass.
    if (watched == 2 && fds[1].revents & (POLLIN | POLLHUP)) {
      if (state.sway) {
        sway_ipc::Message message;
        if (!sway_ipc::receive(swayEvents, message)) return 1;
        if (message.type == sway_ipc::kWorkspaceEvent) onWorkspaceEvent(message.payload, count);
      } else {
        std::string event;
        if (!wayfire_ipc::receive(wayfireEvents, event)) return 1;
        onWayfireEvent(event, count);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: swap_reference IMAGE...\n");
    return 2;
  }
  // At least 1 after the check above, so the modulos by it are sound.
  const size_t count = static_cast<size_t>(argc - 1);
  wl_display* display = wl_display_connect(nullptr);
  state.sway = std::getenv("SWAYSOCK") != nullptr;
  // sway wins when both variables are set.
  state.wayfire = !state.sway && std::getenv("WAYFIRE_SOCKET") != nullptr;
  // Two connections to an IPC: one for plain requests and one that only subscribes, so events do
  // not get between a request and its reply.
  sway_ipc::Connection ipc, events;
  wayfire_ipc::Connection wayfireIpc, wayfireEvents;
  if (!display || (state.sway && (!sway_ipc::connect(ipc) || !sway_ipc::connect(events))) ||
      (state.wayfire &&
       (!wayfire_ipc::connect(wayfireIpc) || !wayfire_ipc::connect(wayfireEvents))))
    return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, nullptr);
  // The first roundtrip brings the globals, which onGlobal binds; the second brings the first
  // events of those objects, such as the outputs' modes and names.
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  if (!state.compositor || !state.shm || !state.layerShell || state.outputs.empty()) {
    std::fprintf(stderr, "swap_reference: the compositor offers no layer shell or output\n");
    return 1;
  }
  if (!state.sway && !state.wayfire && !state.workspaces.manager) {
    std::fprintf(stderr, "swap_reference: no SWAYSOCK and no ext_workspace_manager_v1\n");
    return 1;
  }
  if (!renderAll(argv + 1, argc - 1)) return 1;
  if (state.sway) {
    std::string reply;
    // Subscribed before the visible workspaces are asked for, so a switch in between waits as an
    // event and is not lost.
    if (!sway_ipc::request(events, sway_ipc::kSubscribe, "[\"workspace\"]", reply)) return 1;
    takeVisible(ipc, count);
  } else if (state.wayfire) {
    std::string reply;
    if (!wayfire_ipc::request(wayfireEvents, "window-rules/events/watch",
                              R"({"events":["wset-workspace-changed"]})", reply) ||
        json_scan::unquote(json_scan::member(reply, "result")) != "ok" ||
        !wayfire_ipc::request(wayfireIpc, "window-rules/list-outputs", "{}", reply))
      return 1;
    for (const wayfire_ipc::Output& output : wayfire_ipc::parseOutputs(reply))
      takeWayfire(output, count);
  } else {
    // The first batch is taken directly here, so its flag must not set off another look in run.
    state.workspaces.done = false;
    takeActive(count);
  }
  makeSurfaces();
  // The first roundtrip brings the configures, answered with the first pictures; the second
  // returns once the compositor has handled those commits, and only then is "ready" true.
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  std::puts("ready");
  // Output to a pipe is held back in a buffer, and a reader waiting for "ready" would not see it.
  std::fflush(stdout);
  return run(display, events, wayfireEvents, count);
}
