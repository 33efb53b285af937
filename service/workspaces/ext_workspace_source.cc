/*
 * Follows workspaces through the ext-workspace-v1 Wayland protocol on a connection separate from
 * the watcher's. The registry callbacks bind the outputs and the manager; further listeners keep
 * the lists of outputs, groups and workspaces in one Connection, and the manager's done event
 * marks them as described. openExtWorkspaceSource waits for the first description and fills in the
 * source: its takeNews dispatches what has arrived and tells whether a new description came, and
 * its read turns the lists into a Visible. The listeners run inside dispatch calls, so the state
 * needs no lock as long as one thread uses the source.
 */
#include "service/workspaces/ext_workspace_source.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <list>

#include "ext-workspace-v1-client-protocol.h"

namespace marvot::workspaces {
namespace {

// Version 4 names each output, which is how the watcher knows them.
constexpr std::uint32_t kOutputVersion = 4;
// Round trips that may pass before the compositor has described its workspaces once.
constexpr int kMaxOpeningTrips = 4;

struct Connection;

// global is the registry's number for the output, which is what globalRemove is given to find it
// by. name stays empty until the compositor sends it, and readConnection leaves out an output
// without one.
struct ExtOutput {
  std::uint32_t global = 0;
  wl_output* output = nullptr;
  std::string name;
};

// The listener gets the item itself as its data; connection leads from there back to the lists, so
// that a removed workspace can be taken out of its groups and its own list.
struct ExtWorkspace {
  Connection* connection = nullptr;
  ext_workspace_handle_v1* handle = nullptr;
  std::string name;
  bool active = false;
};

// Both vectors hold borrowed proxies: the outputs belong to Connection::outputs and the workspaces
// to Connection::workspaces. A proxy must leave the groups before it is destroyed, or they would
// keep a dangling pointer.
struct ExtGroup {
  Connection* connection = nullptr;
  ext_workspace_group_handle_v1* handle = nullptr;
  std::vector<wl_output*> outputs;
  std::vector<ext_workspace_handle_v1*> workspaces;
};

// The source's own connection and what the compositor has said on it. Lists, so that
// listeners may keep pointers to their items.
struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  ext_workspace_manager_v1* manager = nullptr;
  std::list<ExtOutput> outputs;
  std::list<ExtGroup> groups;
  std::list<ExtWorkspace> workspaces;  // in the order the compositor announced them
  bool described = false;              // a done came since the last look
  bool everDescribed = false;
  bool finished = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
};

// Takes out every equal item and does nothing when there is none, so callers need not check first.
template <typename T>
void eraseValue(std::vector<T>& items, T value) {
  items.erase(std::remove(items.begin(), items.end(), value), items.end());
}

// The release request, which tells the compositor, exists from wl_output version 3; below that the
// proxy can only be dropped on this side.
void releaseOutput(ExtOutput& output) {
  if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output.output);
  else
    wl_output_destroy(output.output);
}

// Proxies must go before their display is disconnected. manager is null when none was offered or
// managerFinished has already destroyed it, and display is null when connecting failed.
Connection::~Connection() {
  for (ExtWorkspace& workspace : workspaces) ext_workspace_handle_v1_destroy(workspace.handle);
  for (ExtGroup& group : groups) ext_workspace_group_handle_v1_destroy(group.handle);
  if (manager) ext_workspace_manager_v1_destroy(manager);
  for (ExtOutput& output : outputs) releaseOutput(output);
  if (registry) wl_registry_destroy(registry);
  if (display) wl_display_disconnect(display);
}

// libwayland aborts on an event whose listener entry is null, so events of no interest get empty
// handlers too.
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, int32_t) {}
void outputName(void* data, wl_output*, const char* name) {
  static_cast<ExtOutput*>(data)->name = name;
}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void workspaceId(void*, ext_workspace_handle_v1*, const char*) {}
void workspaceName(void* data, ext_workspace_handle_v1*, const char* name) {
  static_cast<ExtWorkspace*>(data)->name = name;
}
void workspaceCoordinates(void*, ext_workspace_handle_v1*, wl_array*) {}
void workspaceState(void* data, ext_workspace_handle_v1*, uint32_t state) {
  // state is a set of bits, so a workspace that is active and urgent at once still counts as
  // active.
  static_cast<ExtWorkspace*>(data)->active = state & EXT_WORKSPACE_HANDLE_V1_STATE_ACTIVE;
}
void workspaceCapabilities(void*, ext_workspace_handle_v1*, uint32_t) {}
void workspaceRemoved(void* data, ext_workspace_handle_v1* handle) {
  // Fetched first, because remove_if below frees the item data points to.
  Connection& connection = *static_cast<ExtWorkspace*>(data)->connection;
  for (ExtGroup& group : connection.groups) eraseValue(group.workspaces, handle);
  connection.workspaces.remove_if(
      [handle](const ExtWorkspace& workspace) { return workspace.handle == handle; });
  ext_workspace_handle_v1_destroy(handle);
}
const ext_workspace_handle_v1_listener kWorkspaceListener = {
    workspaceId,    workspaceName,         workspaceCoordinates,
    workspaceState, workspaceCapabilities, workspaceRemoved};

void groupCapabilities(void*, ext_workspace_group_handle_v1*, uint32_t) {}
void groupOutputEnter(void* data, ext_workspace_group_handle_v1*, wl_output* output) {
  auto& outputs = static_cast<ExtGroup*>(data)->outputs;
  if (std::find(outputs.begin(), outputs.end(), output) == outputs.end()) outputs.push_back(output);
}
void groupOutputLeave(void* data, ext_workspace_group_handle_v1*, wl_output* output) {
  eraseValue(static_cast<ExtGroup*>(data)->outputs, output);
}
// A workspace belongs to one group at a time; entering another leaves the old one.
void groupWorkspaceEnter(void* data, ext_workspace_group_handle_v1*,
                         ext_workspace_handle_v1* workspace) {
  auto* entered = static_cast<ExtGroup*>(data);
  // The entered group is searched too, so a repeated enter moves the workspace to the end instead
  // of listing it twice.
  for (ExtGroup& group : entered->connection->groups) eraseValue(group.workspaces, workspace);
  entered->workspaces.push_back(workspace);
}
void groupWorkspaceLeave(void* data, ext_workspace_group_handle_v1*,
                         ext_workspace_handle_v1* workspace) {
  eraseValue(static_cast<ExtGroup*>(data)->workspaces, workspace);
}
void groupRemoved(void* data, ext_workspace_group_handle_v1* handle) {
  Connection& connection = *static_cast<ExtGroup*>(data)->connection;
  // The group's workspaces stay in the connection's own list, so they still count and keep their
  // numbers.
  connection.groups.remove_if([handle](const ExtGroup& group) { return group.handle == handle; });
  ext_workspace_group_handle_v1_destroy(handle);
}
const ext_workspace_group_handle_v1_listener kGroupListener = {
    groupCapabilities,   groupOutputEnter,    groupOutputLeave,
    groupWorkspaceEnter, groupWorkspaceLeave, groupRemoved};

void managerGroup(void* data, ext_workspace_manager_v1*, ext_workspace_group_handle_v1* handle) {
  auto& connection = *static_cast<Connection*>(data);
  connection.groups.push_back(ExtGroup{&connection, handle, {}, {}});
  // The listener is set while the new handle's announcement is being handled, so it is in place
  // before the group's own events are dispatched.
  ext_workspace_group_handle_v1_add_listener(handle, &kGroupListener, &connection.groups.back());
}
void managerWorkspace(void* data, ext_workspace_manager_v1*, ext_workspace_handle_v1* handle) {
  auto& connection = *static_cast<Connection*>(data);
  connection.workspaces.push_back(ExtWorkspace{&connection, handle, "", false});
  ext_workspace_handle_v1_add_listener(handle, &kWorkspaceListener, &connection.workspaces.back());
}
void managerDone(void* data, ext_workspace_manager_v1*) {
  auto& connection = *static_cast<Connection*>(data);
  // takeNews clears described after each look; everDescribed stays set and ends the opening loop.
  connection.described = connection.everDescribed = true;
}
void managerFinished(void* data, ext_workspace_manager_v1* manager) {
  auto& connection = *static_cast<Connection*>(data);
  ext_workspace_manager_v1_destroy(manager);
  // Keeps the destructor from destroying the manager a second time.
  connection.manager = nullptr;
  connection.finished = true;
}
const ext_workspace_manager_v1_listener kManagerListener = {managerGroup, managerWorkspace,
                                                            managerDone, managerFinished};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  auto& connection = *static_cast<Connection*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // The item goes into the list before the listener is added, which needs its lasting address.
    connection.outputs.push_back(ExtOutput{name, nullptr, ""});
    ExtOutput& output = connection.outputs.back();
    // The lower of the two versions is bound: an offer of 3 is bound at 3 and brings no name
    // event, and a higher offer than 4 is bound at 4, so no event comes that kOutputListener has
    // no entry for.
    output.output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
    wl_output_add_listener(output.output, &kOutputListener, &output);
  } else if (std::strcmp(interface, ext_workspace_manager_v1_interface.name) == 0 &&
             !connection.manager) {
    connection.manager = static_cast<ext_workspace_manager_v1*>(
        wl_registry_bind(registry, name, &ext_workspace_manager_v1_interface, 1));
    ext_workspace_manager_v1_add_listener(connection.manager, &kManagerListener, &connection);
  }
}

// An output that goes leaves its groups; the compositor need not say so first.
void globalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& connection = *static_cast<Connection*>(data);
  for (auto it = connection.outputs.begin(); it != connection.outputs.end(); ++it)
    if (it->global == name) {
      for (ExtGroup& group : connection.groups) eraseValue(group.outputs, it->output);
      releaseOutput(*it);
      connection.outputs.erase(it);
      // No done event need follow, so the change is marked here for takeNews to report.
      connection.described = true;
      return;
    }
}
const wl_registry_listener kRegistryListener = {global, globalRemove};

// Proxies mean nothing on another connection, so the name is what links an output here to the
// watcher's own.
std::string outputName(const Connection& connection, wl_output* output) {
  for (const ExtOutput& known : connection.outputs)
    if (known.output == output) return known.name;
  return "";
}

// Turns handles into positions in the order of announcement, which serve as desktop numbers. With
// A, B and C announced, a group holding C and A gets the indexes 2 and 0. A handle missing from
// the list is left out.
Visible readConnection(const Connection& connection) {
  std::vector<GroupWorkspace> workspaces;
  std::vector<ext_workspace_handle_v1*> order;
  for (const ExtWorkspace& workspace : connection.workspaces) {
    workspaces.push_back(GroupWorkspace{workspace.name, workspace.active});
    order.push_back(workspace.handle);
  }
  std::vector<WorkspaceGroup> groups;
  for (const ExtGroup& group : connection.groups) {
    WorkspaceGroup described;
    for (wl_output* output : group.outputs) {
      const std::string name = outputName(connection, output);
      if (!name.empty()) described.outputs.push_back(name);
    }
    for (ext_workspace_handle_v1* workspace : group.workspaces) {
      const auto found = std::find(order.begin(), order.end(), workspace);
      if (found != order.end()) described.workspaces.push_back(found - order.begin());
    }
    groups.push_back(described);
  }
  return visibleInGroups(groups, workspaces);
}

// Reads what the compositor sent, without waiting; false once it has gone.
bool dispatchPending(wl_display* display) {
  // wl_display_prepare_read fails while events are still queued, so those are dispatched first.
  // Once it succeeds it must be matched by wl_display_read_events or wl_display_cancel_read, or
  // another reader of the display could wait for ever.
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) return false;
  wl_display_flush(display);
  pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
  // The zero timeout only asks whether data is there; reading without any could block the watcher.
  if (poll(&ready, 1, 0) > 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0;
}

// Several done events dispatched in one call give a single kChanged, since read looks at the
// latest state anyway. After finished the answer stays kEnded.
News takeNews(Connection& connection) {
  if (!dispatchPending(connection.display) || connection.finished) return News::kEnded;
  const bool described = connection.described;
  connection.described = false;
  return described ? News::kChanged : News::kNone;
}

}  // namespace

// Say there are four workspaces, with 1 and 3 active, and two groups: one on DP-1 holding 0 and 1,
// one on HDMI-A-1 holding 2 and 3. DP-1 then maps to 1, HDMI-A-1 to 3, focused is 1 and count is
// 4. If a group has two active workspaces, the one it lists first wins.
Visible visibleInGroups(const std::vector<WorkspaceGroup>& groups,
                        const std::vector<GroupWorkspace>& workspaces) {
  Visible visible;
  visible.count = static_cast<long>(workspaces.size());
  for (const GroupWorkspace& workspace : workspaces) visible.names.push_back(workspace.name);
  bool focusedKnown = false;
  for (const WorkspaceGroup& group : groups) {
    const auto active = std::find_if(
        group.workspaces.begin(), group.workspaces.end(),
        [&](size_t index) { return index < workspaces.size() && workspaces[index].active; });
    // The outputs of a group with nothing active get no entry in byOutput; the watcher falls back
    // to focused for them.
    if (active == group.workspaces.end()) continue;
    const long desktop = static_cast<long>(*active);
    for (const std::string& output : group.outputs) visible.byOutput[output] = desktop;
    // The protocol has no focus: the first group on an output stands for it.
    if (!focusedKnown && !group.outputs.empty()) {
      visible.focused = desktop;
      focusedKnown = true;
    }
  }
  return visible;
}

bool openExtWorkspaceSource(WorkspaceSource& source, std::string& error) {
  auto connection = std::make_shared<Connection>();
  connection->display = wl_display_connect(nullptr);
  if (!connection->display) {
    error = "cannot connect to the Wayland compositor for its workspaces";
    return false;
  }
  connection->registry = wl_display_get_registry(connection->display);
  wl_registry_add_listener(connection->registry, &kRegistryListener, connection.get());
  // The compositor announces its globals within this round trip, so a manager still null
  // afterwards means the protocol is not offered. On this and the other failures the shared
  // pointer goes out of scope and closes the connection, with source untouched.
  if (wl_display_roundtrip(connection->display) < 0 || !connection->manager) {
    error = "the Wayland compositor offers no workspaces (ext_workspace_manager_v1)";
    return false;
  }
  // The manager's events answer a bind made during the trip above and may take more trips to
  // arrive. The limit keeps a compositor that never sends done from holding up the start for ever.
  for (int trip = 0; trip < kMaxOpeningTrips && !connection->everDescribed; ++trip)
    if (wl_display_roundtrip(connection->display) < 0) break;
  if (!connection->everDescribed) {
    error = "the Wayland compositor did not describe its workspaces";
    return false;
  }
  source.kind = "ext-workspace";
  source.fd = wl_display_get_fd(connection->display);
  // The callbacks capture a bare pointer, so they are valid only while the connection handed to
  // source.connections below is kept.
  Connection* own = connection.get();
  source.takeNews = [own] { return takeNews(*own); };
  source.read = [own](Visible& visible, std::string& message) {
    if (own->finished) {
      message = "the Wayland compositor stopped reporting workspaces";
      return false;
    }
    visible = readConnection(*own);
    return true;
  };
  source.connections = connection;
  return true;
}

}  // namespace marvot::workspaces
