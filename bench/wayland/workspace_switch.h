#pragma once

#include <wayland-client.h>

#include <string>

#include "ext_workspaces.h"
#include "sway_ipc.h"

// How the probe asks the compositor for a step ("2,4": these workspaces, one for each
// output). On sway: one RUN_COMMAND over its IPC, "workspace number 2; workspace number
// 4". Where SWAYSOCK is not set (labwc): ext-workspace's activate for each, counted from
// 1 in the compositor's order, and one commit, from a Wayland connection of the probe's
// own. Either is a single message the compositor acts on, so both programs measured are
// timed from the same kind of request; a key typed with wtype would add a process start
// and the keyboard's round trips to every switch.
namespace workspace_switch {

struct Switcher {
  bool sway = false;
  sway_ipc::Connection ipc;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  ext_workspaces::Manager workspaces;
  Switcher() = default;
  Switcher(const Switcher&) = delete;
  Switcher& operator=(const Switcher&) = delete;
  ~Switcher();
};

// Connects to sway's IPC or to the compositor's ext-workspace; false with a message.
bool open(Switcher& switcher);

// Sends the request for step, without waiting for it to be done.
bool send(Switcher& switcher, const std::string& step);

// Waits until the compositor has taken the request in (sway's reply, a Wayland round
// trip); false when it refused or went away.
bool finish(Switcher& switcher);

}  // namespace workspace_switch
