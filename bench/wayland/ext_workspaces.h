#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ext-workspace-v1-client-protocol.h"

// ext-workspace-v1 as the bench speaks it with a compositor that has no IPC of its own
// (labwc): the workspaces in the order the compositor announced them, which is their
// desktop order, each with its name and whether it is active.
namespace ext_workspaces {

struct Workspace {
  ext_workspace_handle_v1* handle = nullptr;
  std::string name;
  bool active = false;
  bool removed = false;
};

struct Manager {
  ext_workspace_manager_v1* manager = nullptr;
  std::list<Workspace> workspaces;  // stable addresses: each is its handle's listener data
  bool done = false;                // a "done" came since the last look
};

// Binds the manager when interface is ext_workspace_manager_v1; false otherwise.
bool bindIfManager(wl_registry* registry, uint32_t id, const char* interface, Manager& manager);

// The workspaces there are now, in order.
std::vector<const Workspace*> current(const Manager& manager);

// The positions of the active workspaces in current() (one per group).
std::vector<size_t> active(const Manager& manager);

// Asks for the workspace at position index of current() and commits; false when there
// is none there. The request is flushed by the caller's next dispatch or flush.
bool activate(const Manager& manager, size_t index);

}  // namespace ext_workspaces
