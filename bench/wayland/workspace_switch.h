#pragma once

#include <wayland-client.h>

#include <string>
#include <vector>

#include "ext_workspaces.h"
#include "sway_ipc.h"
#include "wayfire_ipc.h"

// How the probe asks the compositor for a step ("2,4": these workspaces, one for each
// output). On sway: one RUN_COMMAND over its IPC, "workspace number 2; workspace number
// 4". On wayfire (WAYFIRE_SOCKET set): vswitch's set-workspace for each output in the
// order of their names, workspace N at its place row by row in the output's grid, the
// requests written at once. Elsewhere (labwc): ext-workspace's activate for each, counted
// from 1 in the compositor's order, and one commit, from a Wayland connection of the
// probe's own. Each is a message the compositor acts on, so both programs measured are
// timed from the same kind of request; a key typed with wtype would add a process start
// and the keyboard's round trips to every switch.
namespace workspace_switch {

enum class Kind { kSway, kWayfire, kExtWorkspace };

struct Switcher {
  Kind kind = Kind::kExtWorkspace;
  sway_ipc::Connection ipc;
  wayfire_ipc::Connection wayfire;
  std::vector<wayfire_ipc::Output> outputs;  // wayfire's, by name
  size_t pendingReplies = 0;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  ext_workspaces::Manager workspaces;
  Switcher() = default;
  Switcher(const Switcher&) = delete;
  Switcher& operator=(const Switcher&) = delete;
  ~Switcher();
};

// Connects to sway's or wayfire's IPC or to the compositor's ext-workspace; false with
// a message.
bool open(Switcher& switcher);

// Sends the request for step, without waiting for it to be done.
bool send(Switcher& switcher, const std::string& step);

// Waits until the compositor has taken the request in (the IPC's replies, a Wayland
// round trip); false when it refused or went away.
bool finish(Switcher& switcher);

}  // namespace workspace_switch
