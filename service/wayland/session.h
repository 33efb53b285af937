#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "service/core/cache_key.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// The Wayland watcher's view of the compositor: its connection, the globals it offers and
// one background surface per output. Module state in one place; the listeners only note
// what happened, the watcher decides what to show.
namespace marvot::wayland {

struct Output {
  std::uint32_t global = 0;  // the registry's name of the wl_output
  wl_output* output = nullptr;
  std::string name;  // such as "HEADLESS-1"; empty until the compositor says
  int scale = 1;     // the output's buffer scale, as last announced as done
  int pendingScale = 1;
  bool done = false;  // its first description is complete
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  int width = 0, height = 0;  // the surface's size in the compositor's logical units
  bool configured = false;
  bool changed = true;  // size, scale or name changed since the last look
  CacheKey shown;       // the picture attached; meaningful when hasBuffer
  int shownScale = 1;   // the buffer scale it was attached with
  bool hasBuffer = false;
  std::vector<std::string> said;  // what rendering the shown picture said
};

struct Session {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  std::list<Output> outputs;    // a list, so that listeners may keep pointers to its items
  bool outputsChanged = false;  // one came or went since the last look
};

// Connects to the compositor WAYLAND_DISPLAY names and learns its globals and outputs.
// False with a message when there is none, or it offers no layer shell or shared memory.
bool connectSession(Session& session, std::string& error);

// Frees every surface and the connection.
void closeSession(Session& session);

// Gives each described output without one a background surface: on the background layer,
// anchored to all edges, over everything's exclusive zones, taking no input.
void makeSurfaces(Session& session);

// The pixels a buffer for output must have: its logical size times its scale.
int bufferWidth(const Output& output);
int bufferHeight(const Output& output);

// Shows buffer (of the output's buffer size) on output's surface at once.
void attach(Output& output, wl_buffer* buffer, const CacheKey& key);

// True when WAYLAND_DISPLAY names a compositor that offers zwlr_layer_shell_v1; else false
// with the reason in why.
bool layerShellOffered(std::string& why);

}  // namespace marvot::wayland
