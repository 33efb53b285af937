/*
 * Connects to the Wayland compositor, binds the globals it needs and keeps a background surface on
 * each output, to which finished buffers are attached. The round trips in connectSession run the
 * registry and output listeners, which fill the Session and its Output items; makeSurfaces then
 * creates the surfaces, and their first configure event brings the logical size. From size, scale
 * and mode, bufferWidth and bufferHeight tell how many pixels a buffer needs, and attach shows one
 * and records the state it was made for. Listeners get pointers into the session, so neither it
 * nor its outputs may move while connected.
 */
#include "service/wayland/session.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

// The protocol names an argument "namespace", a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace marvot::wayland {
namespace {

// Version 4 names each output.
constexpr std::uint32_t kOutputVersion = 4;

// The fractional scale's unit: the protocol counts in 120ths.
constexpr int kScaleDenominator = 120;

// Geometry, mode and scale events describe one state only together, so each is parked in a pending
// field until outputDone takes them over at once. The transform runs from 0 to 7, where the odd
// values are the quarter turns, with or without a flip.
void outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
  static_cast<Output*>(data)->pendingTransform = transform;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // A compositor may list modes that are not in use; only the current one tells what the screen
  // has.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* output = static_cast<Output*>(data);
  output->pendingModeWidth = width;
  output->pendingModeHeight = height;
}
void outputScale(void* data, wl_output*, int32_t factor) {
  // Logical sizes are multiplied by this factor, so anything below 1 is taken as 1.
  static_cast<Output*>(data)->pendingScale = factor > 0 ? factor : 1;
}
void outputName(void* data, wl_output*, const char* name) {
  auto* output = static_cast<Output*>(data);
  // The name skips the pending step and counts at once. It is copied, as the string is only lent
  // for the length of the call.
  if (output->name != name) output->changed = true;
  output->name = name;
}
// Empty but needed: libwayland aborts when an event arrives whose listener slot is null.
void outputDescription(void*, wl_output*, const char*) {}
void outputDone(void* data, wl_output*) {
  auto* output = static_cast<Output*>(data);
  // A quarter turn swaps the mode's sides; the flipped ones keep them.
  const bool turned = output->pendingTransform % 2 == 1;
  // Compared before the copy below, so a done event that repeats the known state does not raise
  // changed.
  if (output->scale != output->pendingScale || output->modeWidth != output->pendingModeWidth ||
      output->modeHeight != output->pendingModeHeight || output->turned != turned)
    output->changed = true;
  output->scale = output->pendingScale;
  output->modeWidth = output->pendingModeWidth;
  output->modeHeight = output->pendingModeHeight;
  output->turned = turned;
  output->done = true;
}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
  auto* output = static_cast<Output*>(data);
  // The protocol wants each configure acknowledged before the commit that answers it; here that is
  // the next commit in attach.
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (static_cast<int>(width) != output->width || static_cast<int>(height) != output->height)
    output->changed = true;
  output->width = static_cast<int>(width);
  output->height = static_cast<int>(height);
  // A side of 0 means the compositor has set no size, and no buffer could be made for it.
  output->configured = width > 0 && height > 0;
}

// The scale comes in 120ths: 180 means 1.5. It applies to the surface, not the output, which is
// why destroySurface sets it back to 0.
void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  auto* output = static_cast<Output*>(data);
  if (static_cast<int>(scale) != output->preferredScale120) output->changed = true;
  output->preferredScale120 = static_cast<int>(scale);
}
const wp_fractional_scale_v1_listener kFractionalScaleListener = {preferredScale};

// Objects made from the surface go before the surface itself, the layer role included. Each
// pointer is nulled, so a second call, such as globalRemove after layerClosed, skips what is
// already gone. Clearing surface is also what lets makeSurfaces build a new one.
void destroySurface(Output& output) {
  if (output.fractionalScale) wp_fractional_scale_v1_destroy(output.fractionalScale);
  if (output.viewport) wp_viewport_destroy(output.viewport);
  output.fractionalScale = nullptr;
  output.viewport = nullptr;
  output.preferredScale120 = 0;
  if (output.layer) zwlr_layer_surface_v1_destroy(output.layer);
  if (output.surface) wl_surface_destroy(output.surface);
  output.layer = nullptr;
  output.surface = nullptr;
  output.configured = output.hasBuffer = false;
  output.changed = true;
}

// The compositor took the surface away (its output is going): a new one is made if the
// output stays.
void layerClosed(void* data, zwlr_layer_surface_v1*) {
  destroySurface(*static_cast<Output*>(data));
}
const zwlr_layer_surface_v1_listener kLayerListener = {layerConfigure, layerClosed};

// The item enters the list before the listener is added, because the listener keeps its address.
void addOutput(Session& session, std::uint32_t global, std::uint32_t version) {
  session.outputs.emplace_back();
  Output& output = session.outputs.back();
  output.global = global;
  // Binding a higher version than the one offered is a protocol error, and a version above 4 could
  // send events that kOutputListener has no slot for.
  output.output = static_cast<wl_output*>(wl_registry_bind(
      session.registry, global, &wl_output_interface, std::min(version, kOutputVersion)));
  wl_output_add_listener(output.output, &kOutputListener, &output);
  session.outputsChanged = true;
}

// The release request exists from version 3 on; for older outputs only the client's own object can
// be dropped. The list item is left for the caller to remove.
void destroyOutput(Output& output) {
  destroySurface(output);
  if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output.output);
  else
    wl_output_destroy(output.output);
}

// Runs for each global listed at connect and again for those that appear later, such as a newly
// plugged output. Interfaces that are not offered leave their Session pointer null, which the rest
// of the code tests.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  auto& session = *static_cast<Session*>(data);
  // wl_surface inherits this version, and damage_buffer, which attach uses, came with version 4.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    session.compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    session.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
    session.layerShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
  else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
    session.viewporter =
        static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0)
    session.fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
  else if (std::strcmp(interface, wl_output_interface.name) == 0)
    addOutput(session, name, version);
}

// Names of other kinds of globals arrive here too and match no output. The Wayland objects go
// before the item their listeners point to, and the loop must end after erase, which makes the
// iterator invalid.
void globalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& session = *static_cast<Session*>(data);
  for (auto it = session.outputs.begin(); it != session.outputs.end(); ++it)
    if (it->global == name) {
      destroyOutput(*it);
      session.outputs.erase(it);
      session.outputsChanged = true;
      return;
    }
}
const wl_registry_listener kRegistryListener = {global, globalRemove};

}  // namespace

// On failure the session may be half filled, with the connection still open; closeSession is what
// frees it, as layerShellOffered shows.
bool connectSession(Session& session, std::string& error) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // With null, libwayland picks the display from the environment itself; name serves only the
  // messages and may be null.
  session.display = wl_display_connect(nullptr);
  if (!session.display) {
    error = std::string("cannot connect to the Wayland compositor \"") + (name ? name : "") + "\"";
    return false;
  }
  session.registry = wl_display_get_registry(session.display);
  wl_registry_add_listener(session.registry, &kRegistryListener, &session);
  // The first round trip lists the globals, the second the outputs' descriptions.
  if (wl_display_roundtrip(session.display) < 0 || wl_display_roundtrip(session.display) < 0) {
    error = "the Wayland compositor closed the connection";
    return false;
  }
  if (!session.layerShell || !session.compositor || !session.shm) {
    error = std::string("the Wayland compositor \"") + (name ? name : "") +
            "\" offers no layer shell (zwlr_layer_shell_v1) for wallpapers";
    return false;
  }
  return true;
}

// Takes down the outputs first, then the globals, and the connection last, since every other
// object needs it. The null tests make it fit for a session whose connect failed midway, and the
// final reset makes a second call do nothing.
void closeSession(Session& session) {
  for (Output& output : session.outputs) destroyOutput(output);
  session.outputs.clear();
  if (session.layerShell) zwlr_layer_shell_v1_destroy(session.layerShell);
  if (session.fractionalScale) wp_fractional_scale_manager_v1_destroy(session.fractionalScale);
  if (session.viewporter) wp_viewporter_destroy(session.viewporter);
  if (session.shm) wl_shm_destroy(session.shm);
  if (session.compositor) wl_compositor_destroy(session.compositor);
  if (session.registry) wl_registry_destroy(session.registry);
  if (session.display) wl_display_disconnect(session.display);
  session = Session();
}

void makeSurfaces(Session& session) {
  for (Output& output : session.outputs) {
    // Outputs that have a surface are passed over, so this can be called again after any change
    // and only fills the gaps. One whose description is not complete waits for a later call.
    if (output.surface || !output.done) continue;
    output.surface = wl_compositor_create_surface(session.compositor);
    // Input goes to the windows and the desktop below, never to a wallpaper.
    wl_region* nothing = wl_compositor_create_region(session.compositor);
    wl_surface_set_input_region(output.surface, nothing);
    // The compositor copies the region when it is set, so it can go at once.
    wl_region_destroy(nothing);
    if (session.viewporter)
      output.viewport = wp_viewporter_get_viewport(session.viewporter, output.surface);
    // A fractional scale is of use only with a viewport, which maps a buffer of any pixel size
    // onto the logical size; exactPixels demands one as well.
    if (session.viewporter && session.fractionalScale) {
      output.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
          session.fractionalScale, output.surface);
      wp_fractional_scale_v1_add_listener(output.fractionalScale, &kFractionalScaleListener,
                                          &output);
    }
    output.layer =
        zwlr_layer_shell_v1_get_layer_surface(session.layerShell, output.surface, output.output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "wallpaper");
    zwlr_layer_surface_v1_add_listener(output.layer, &kLayerListener, &output);
    zwlr_layer_surface_v1_set_anchor(
        output.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // With -1 the surface runs beneath panels instead of being pushed aside by the space they
    // reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(output.layer, -1);
    // Zero leaves the size to the compositor, which the protocol allows only because opposite
    // edges are anchored.
    zwlr_layer_surface_v1_set_size(output.layer, 0, 0);
    // This commit must carry no buffer: it asks for the first configure event, and attaching
    // before that event is a protocol error.
    wl_surface_commit(output.surface);
  }
}

namespace {

struct Size {
  int width = 0, height = 0;
};

// The output's own pixels: from the fractional scale the compositor prefers for the
// surface (rounded as the protocol says), or else from the current mode, which a surface
// over the whole output covers exactly. Zero when neither is known.
Size physicalSize(const Output& output) {
  // A logical width of 1707 at 180 gives 2560.5, which lround takes up to 2561; integer division
  // would drop the half.
  if (output.preferredScale120 > 0)
    return {static_cast<int>(std::lround(static_cast<double>(output.width) *
                                         output.preferredScale120 / kScaleDenominator)),
            static_cast<int>(std::lround(static_cast<double>(output.height) *
                                         output.preferredScale120 / kScaleDenominator))};
  if (output.modeWidth <= 0 || output.modeHeight <= 0) return {};
  // The mode is reported unturned, so 3840x2160 on a quarter-turned output gives 2160x3840.
  return output.turned ? Size{output.modeHeight, output.modeWidth}
                       : Size{output.modeWidth, output.modeHeight};
}

}  // namespace

// Take a logical 2560x1440 with integer scale 2 and a preferred 180: the screen has 3840x2160, the
// integer scale would need 5120x2880, so the answer is true. For 1920x1080 with scale 2 and a
// preferred 240 both come to 3840x2160, and the plain buffer scale is enough.
bool exactPixels(const Output& output) {
  if (!output.viewport || output.width <= 0 || output.height <= 0) return false;
  const Size physical = physicalSize(output);
  return physical.width > 0 && physical.height > 0 &&
         (physical.width != output.width * output.scale ||
          physical.height != output.height * output.scale);
}

// Both sides and attachScale rest on the same exactPixels answer, so a buffer must be made and
// attached with no events dispatched in between that change the output.
int bufferWidth(const Output& output) {
  return exactPixels(output) ? physicalSize(output).width : output.width * output.scale;
}
int bufferHeight(const Output& output) {
  return exactPixels(output) ? physicalSize(output).height : output.height * output.scale;
}

namespace {

// Buffer scale 0 stands for a buffer shown through the viewport at the logical size.
int attachScale(const Output& output) { return exactPixels(output) ? 0 : output.scale; }

}  // namespace

// The output needs a configured surface, and the buffer must measure bufferWidth by bufferHeight.
// Scale, destination, buffer and damage are only pending until the commit, which applies them
// together, so no frame shows the new buffer at the old scale.
void attach(Output& output, wl_buffer* buffer, const CacheKey& key) {
  const int scale = attachScale(output);
  wl_surface_set_buffer_scale(output.surface, scale > 0 ? scale : 1);
  // The destination outlasts a commit, so one set for an earlier fractional scale has to be unset
  // with -1 when an integer scale is back.
  if (output.viewport) {
    if (scale > 0)
      wp_viewport_set_destination(output.viewport, -1, -1);
    else
      wp_viewport_set_destination(output.viewport, output.width, output.height);
  }
  wl_surface_attach(output.surface, buffer, 0, 0);
  wl_surface_damage_buffer(output.surface, 0, 0, bufferWidth(output), bufferHeight(output));
  wl_surface_commit(output.surface);
  output.shown = key;
  // Kept as 0 for the viewport case, not as the 1 sent to the compositor, so that attachedAsNow
  // can tell the two ways apart.
  output.shownScale = scale;
  output.shownWidth = output.width;
  output.shownHeight = output.height;
  output.hasBuffer = true;
}

// Going from integer scale 2 to the viewport turns 2 into 0 and gives false even if the logical
// size stays. The shown fields outlive destroySurface, so the answer counts only while hasBuffer
// is set.
bool attachedAsNow(const Output& output) {
  return output.shownScale == attachScale(output) && output.shownWidth == output.width &&
         output.shownHeight == output.height;
}

bool layerShellOffered(std::string& why) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Tested first because libwayland would otherwise fall back to a default display name and might
  // reach a compositor nobody named.
  if (!name || !*name) {
    why = "WAYLAND_DISPLAY is not set";
    return false;
  }
  Session session;
  const bool offered = connectSession(session, why);
  // Closed whatever the outcome, since a failed connect can leave objects behind. No surface was
  // made, so the probe shows nothing on screen.
  closeSession(session);
  return offered;
}

}  // namespace marvot::wayland
