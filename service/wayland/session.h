#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "service/core/cache_key.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;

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
  // The current mode's pixels, turned as the output is: what the screen has.
  int modeWidth = 0, modeHeight = 0;
  int pendingModeWidth = 0, pendingModeHeight = 0;
  int pendingTransform = 0;
  bool turned = false;        // a transform of 90 or 270 degrees, as last announced as done
  int preferredScale120 = 0;  // the surface's fractional scale in 120ths, 0 until said
  bool done = false;          // its first description is complete
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  wp_viewport* viewport = nullptr;  // when the compositor offers a viewporter
  wp_fractional_scale_v1* fractionalScale = nullptr;
  int width = 0, height = 0;  // the surface's size in the compositor's logical units
  bool configured = false;
  bool changed = true;                  // size, scale or name changed since the last look
  CacheKey shown;                       // the picture attached; meaningful when hasBuffer
  int shownScale = 1;                   // the buffer scale it was attached with
  int shownWidth = 0, shownHeight = 0;  // and the logical size
  bool hasBuffer = false;
  std::vector<std::string> said;  // what rendering the shown picture said
};

struct Session {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  wp_viewporter* viewporter = nullptr;                        // absent on some compositors
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;  // likewise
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

// True when output's scale is fractional and the compositor lets a buffer of the screen's
// own pixels be shown on it (a viewport): the buffer then has exactly the pixels the
// output has, rather than an integer scale's that the compositor would resample.
bool exactPixels(const Output& output);

// The pixels a buffer for output must have: with exactPixels, the output's physical size
// (the size times the fractional scale the compositor prefers, or else the current mode);
// otherwise its logical size times its integer scale.
int bufferWidth(const Output& output);
int bufferHeight(const Output& output);

// Shows buffer (of the output's buffer size) on output's surface at once.
void attach(Output& output, wl_buffer* buffer, const CacheKey& key);

// True when the shown buffer was attached for the output's present size and scale, so that
// the same picture needs no new attach.
bool attachedAsNow(const Output& output);

// True when WAYLAND_DISPLAY names a compositor that offers zwlr_layer_shell_v1; else false
// with the reason in why.
bool layerShellOffered(std::string& why);

}  // namespace marvot::wayland
