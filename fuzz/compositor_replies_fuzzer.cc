// What wayfire's and Hyprland's sockets send is read whatever it holds: the first byte
// chooses the reader, the rest up to a NUL is the reply, what follows it Hyprland's event
// lines. Whatever parses gives outputs that all show a desktop within the count, one name
// slot each, and a focus within it too.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "service/workspaces/hyprland_source.h"
#include "service/workspaces/wayfire_source.h"

namespace {

void checkVisible(const marvot::workspaces::Visible& visible) {
  fuzz::check(visible.names.size() == static_cast<size_t>(visible.count),
              "one name slot for each desktop");
  for (const auto& [output, desktop] : visible.byOutput)
    fuzz::check(desktop >= 0 && desktop < visible.count, "every output shows a counted desktop");
  fuzz::check(visible.focused >= 0 && (visible.count == 0 || visible.focused < visible.count),
              "the focused desktop is counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto [reply, events] = fuzz::splitAtNul(data + 1, size - 1);
  marvot::workspaces::Visible visible;
  if (data[0] % 2 == 0) {
    if (marvot::workspaces::parseWayfireOutputs(reply, visible)) checkVisible(visible);
    return 0;
  }
  marvot::workspaces::HyprlandState state;
  if (!marvot::workspaces::parseHyprlandMonitors(reply, state)) return 0;
  checkVisible(marvot::workspaces::hyprlandVisible(state));
  for (size_t start = 0; start <= events.size();) {
    size_t end = events.find('\n', start);
    if (end == std::string::npos) end = events.size();
    marvot::workspaces::applyHyprlandEvent(events.substr(start, end - start), state);
    checkVisible(marvot::workspaces::hyprlandVisible(state));
    start = end + 1;
  }
  return 0;
}
