// The workspace list a compositor's IPC sends is read whatever it holds: a reply that
// parses gives desktops that are all within the count it reports, with a name slot each.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "service/workspaces/workspace_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  std::vector<marvot::workspaces::Workspace> workspaces;
  if (!marvot::workspaces::parseWorkspaces(reply, workspaces)) return 0;
  const marvot::workspaces::Visible visible = marvot::workspaces::visibleDesktops(workspaces);
  fuzz::check(visible.names.size() == static_cast<size_t>(visible.count),
              "one name slot for each desktop");
  for (size_t i = 0; i < workspaces.size(); ++i) {
    const long desktop = marvot::workspaces::desktopOf(workspaces, i);
    fuzz::check(desktop >= 0 && desktop < visible.count, "every workspace is a counted desktop");
  }
  for (const auto& [output, desktop] : visible.byOutput)
    fuzz::check(desktop >= 0 && desktop < visible.count, "every output shows a counted desktop");
  fuzz::check(visible.focused >= 0 && (visible.count == 0 || visible.focused < visible.count),
              "the focused desktop is counted");
  return 0;
}
