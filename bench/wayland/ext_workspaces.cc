/*
 * Keeps a list of the compositor's workspaces up to date from its events, and asks it to activate
 * one. bindIfManager makes the caller's Manager the listener data, so it must stay at one address;
 * each announced workspace is appended to it, and that handle's events then write straight into
 * the entry. The queries walk this list and skip removed entries, while done tells the caller that
 * a batch of changes is complete.
 */
#include "ext_workspaces.h"

#include <cstring>

namespace ext_workspaces {
namespace {

// Version 1 has everything the bench needs: names, state and activate.
constexpr uint32_t kVersion = 1;

// Events of no interest still need a handler, since libwayland aborts on a null listener entry.
void onId(void*, ext_workspace_handle_v1*, const char*) {}

void onName(void* data, ext_workspace_handle_v1*, const char* name) {
  static_cast<Workspace*>(data)->name = name;
}

void onCoordinates(void*, ext_workspace_handle_v1*, wl_array*) {}

void onState(void* data, ext_workspace_handle_v1*, uint32_t state) {
  // The event carries the whole state as bits, so a missing active bit clears the flag.
  static_cast<Workspace*>(data)->active = state & EXT_WORKSPACE_HANDLE_V1_STATE_ACTIVE;
}

void onCapabilities(void*, ext_workspace_handle_v1*, uint32_t) {}

// The entry stays in the list with a pointer to a destroyed handle, so handles may only be used
// through current().
void onRemoved(void* data, ext_workspace_handle_v1* handle) {
  static_cast<Workspace*>(data)->removed = true;
  ext_workspace_handle_v1_destroy(handle);
}

const ext_workspace_handle_v1_listener kWorkspaceListener = {onId,    onName,         onCoordinates,
                                                             onState, onCapabilities, onRemoved};

// Groups matter to the bench only through their workspaces' state.
void onGroup(void*, ext_workspace_manager_v1*, ext_workspace_group_handle_v1*) {}

void onWorkspace(void* data, ext_workspace_manager_v1*, ext_workspace_handle_v1* handle) {
  auto& manager = *static_cast<Manager*>(data);
  manager.workspaces.push_back(Workspace{handle, "", false, false});
  ext_workspace_handle_v1_add_listener(handle, &kWorkspaceListener, &manager.workspaces.back());
}

void onDone(void* data, ext_workspace_manager_v1*) { static_cast<Manager*>(data)->done = true; }

// With the pointer null, activate refuses from here on.
void onFinished(void* data, ext_workspace_manager_v1*) {
  static_cast<Manager*>(data)->manager = nullptr;
}

const ext_workspace_manager_v1_listener kManagerListener = {onGroup, onWorkspace, onDone,
                                                            onFinished};

}  // namespace

bool bindIfManager(wl_registry* registry, uint32_t id, const char* interface, Manager& manager) {
  if (std::strcmp(interface, ext_workspace_manager_v1_interface.name) != 0) return false;
  manager.manager = static_cast<ext_workspace_manager_v1*>(
      wl_registry_bind(registry, id, &ext_workspace_manager_v1_interface, kVersion));
  ext_workspace_manager_v1_add_listener(manager.manager, &kManagerListener, &manager);
  return true;
}

std::vector<const Workspace*> current(const Manager& manager) {
  std::vector<const Workspace*> workspaces;
  for (const Workspace& workspace : manager.workspaces)
    if (!workspace.removed) workspaces.push_back(&workspace);
  return workspaces;
}

// Positions skip removed entries: with the first of three removed and the third active, the result
// is 1.
std::vector<size_t> active(const Manager& manager) {
  std::vector<size_t> positions;
  const std::vector<const Workspace*> workspaces = current(manager);
  for (size_t i = 0; i < workspaces.size(); ++i)
    if (workspaces[i]->active) positions.push_back(i);
  return positions;
}

bool activate(const Manager& manager, size_t index) {
  const std::vector<const Workspace*> workspaces = current(manager);
  if (!manager.manager || index >= workspaces.size()) return false;
  ext_workspace_handle_v1_activate(workspaces[index]->handle);
  // The protocol holds the activation back until this commit.
  ext_workspace_manager_v1_commit(manager.manager);
  return true;
}

}  // namespace ext_workspaces
