#pragma once

#include <map>
#include <string>
#include <vector>

// Workspaces as the i3 IPC lists them, turned into the service's desktop numbers: desktop
// d is the workspace numbered d + 1, as i3 and sway number from 1; a workspace without a
// number is desktop of its position in the list.
namespace marvot::workspaces {

struct Workspace {
  long number = -1;  // -1 when the name starts with no number
  std::string name;
  std::string output;
  bool visible = false;
  bool focused = false;
};

// What the session shows now, in desktop numbers.
struct Visible {
  std::map<std::string, long> byOutput;  // the desktop visible on each output, by name
  long focused = 0;                      // the desktop of the focused workspace
  long count = 0;                        // one past the highest desktop of any workspace
  std::vector<std::string> names;        // each desktop's workspace name, "" where none
  bool operator==(const Visible& other) const {
    return byOutput == other.byOutput && focused == other.focused && count == other.count &&
           names == other.names;
  }
};

// The workspaces of a GET_WORKSPACES reply, in its order; false for a reply that is not a
// JSON array of objects (fields of other types are taken as absent).
bool parseWorkspaces(const std::string& json, std::vector<Workspace>& workspaces);

// The desktop of workspaces[index].
long desktopOf(const std::vector<Workspace>& workspaces, size_t index);

// What workspaces shows, by output and in all.
Visible visibleDesktops(const std::vector<Workspace>& workspaces);

}  // namespace marvot::workspaces
