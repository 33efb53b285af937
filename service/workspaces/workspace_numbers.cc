/*
 * Turns a JSON workspace list into zero-based desktop numbers and a summary of what is visible.
 * parseWorkspaces fills a vector in the order of the reply, and visibleDesktops walks it, asking
 * desktopOf for the desktop of each entry. That order must survive between the two, because an
 * entry without a usable number is placed by its position alone.
 */
#include "service/workspaces/workspace_numbers.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace marvot::workspaces {
namespace {

// Desktop numbers beyond this are no desktops anyone switches through.
constexpr long kMaxDesktop = 1 << 16;

// T selects at compile time which JSON type is accepted. A value of another type, such as "num":
// "3" read as long, gives the fallback, where a plain get would throw.
template <typename T>
T field(const nlohmann::json& object, const char* name, T fallback) {
  const auto found = object.find(name);
  if (found == object.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return found->is_boolean() ? found->get<bool>() : fallback;
  } else if constexpr (std::is_same_v<T, long>) {
    return found->is_number_integer() ? found->get<long>() : fallback;
  } else {
    return found->is_string() ? found->get<std::string>() : fallback;
  }
}

}  // namespace

bool parseWorkspaces(const std::string& json, std::vector<Workspace>& workspaces) {
  // The false turns exceptions off, so malformed text comes back as a discarded value.
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return false;
  workspaces.clear();
  for (const nlohmann::json& item : parsed) {
    if (!item.is_object()) return false;
    Workspace workspace;
    workspace.number = field<long>(item, "num", -1);
    workspace.name = field<std::string>(item, "name", "");
    workspace.output = field<std::string>(item, "output", "");
    workspace.visible = field<bool>(item, "visible", false);
    workspace.focused = field<bool>(item, "focused", false);
    workspaces.push_back(workspace);
  }
  return true;
}

long desktopOf(const std::vector<Workspace>& workspaces, size_t index) {
  const long number = workspaces[index].number;
  // Number 3 is desktop 2, while -1, 0 or 65537 falls back to the index. The upper bound also
  // keeps one huge number from inflating the names vector in visibleDesktops.
  if (number >= 1 && number <= kMaxDesktop) return number - 1;
  return static_cast<long>(index);
}

Visible visibleDesktops(const std::vector<Workspace>& workspaces) {
  Visible visible;
  for (size_t i = 0; i < workspaces.size(); ++i) {
    const long desktop = desktopOf(workspaces, i);
    // Workspaces numbered 1 and 5 alone give desktops 0 and 4, a count of 5, and empty names for 1
    // to 3.
    visible.count = std::max(visible.count, desktop + 1);
    if (visible.names.size() <= static_cast<size_t>(desktop)) visible.names.resize(desktop + 1);
    // Named twice (a number and a position that meet): the first listed keeps it.
    if (visible.names[desktop].empty()) visible.names[desktop] = workspaces[i].name;
    if (workspaces[i].visible && !workspaces[i].output.empty())
      visible.byOutput[workspaces[i].output] = desktop;
    if (workspaces[i].focused) visible.focused = desktop;
  }
  return visible;
}

}  // namespace marvot::workspaces
