/*
 * Runs a Wayland server on a thread of its own and lets a test change its outputs and workspaces
 * while clients are connected. Each change is a task: run queues it, wakes the event loop through
 * an eventfd and waits until runTasks has executed it on the server thread. Once that thread runs,
 * State belongs to it, with only the task queue shared under the mutex, until stop has joined it.
 * Clients that bind get the current state at once, and later changes go to each live Binding,
 * closed by a done event. Workspaces and groups are known by index throughout, so their positions
 * must not shift.
 */
#include "tests/workspaces/workspace_compositor.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>

#include "ext-workspace-v1-server-protocol.h"

namespace testsupport {

// The global and its wl_output resources carry this struct's address as user data. resources holds
// one entry per bind, from whichever client, so a client that binds twice is in it twice.
struct ServerOutput {
  WorkspaceCompositor::State* state = nullptr;
  std::string name;
  size_t group = 0;
  wl_global* global = nullptr;
  std::vector<wl_resource*> resources;
};

// Removal clears alive and leaves the entry in place. A name can then be used again, in a new
// entry with a new index.
struct ServerWorkspace {
  std::string name;
  size_t group = 0;
  bool active = false;
  bool alive = true;
};

// One client's ext_workspace_manager_v1 and the handles made for it. Kept after the
// client goes (manager null), as its handles are destroyed after it in any order.
struct Binding {
  // Meaningful only while manager is set. A later client could get the same address, so code that
  // matches on it checks manager too.
  wl_client* client = nullptr;
  wl_resource* manager = nullptr;
  // A handle the client destroyed becomes null and is not erased, so that position still equals
  // group number.
  std::vector<wl_resource*> groups;           // by group
  std::map<size_t, wl_resource*> workspaces;  // by workspace
};

struct WorkspaceCompositor::State {
  wl_display* display = nullptr;
  // A list, since pointers to its elements are held by libwayland and must survive adding or
  // erasing others.
  std::list<ServerOutput> outputs;
  std::vector<ServerWorkspace> workspaces;  // never shrinks: an index is a workspace
  size_t groupCount = 0;
  std::list<Binding> bindings;
  int wake = -1;
  wl_event_source* wakeSource = nullptr;
  // Set by a task and read by serve, both on the server thread, so it needs no lock.
  bool stopping = false;
  // Guards tasks alone.
  std::mutex mutex;
  std::vector<std::packaged_task<void()>> tasks;
};

namespace {

using State = WorkspaceCompositor::State;

// Destroying the resource also runs the destructor it was registered with, so the bookkeeping is
// the same whether a client asks for this or disconnects.
void destroyRequest(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
// Clients' requests to change workspaces have no effect: only the test's calls do.
void ignoreRequest(wl_client*, wl_resource*) {}
void ignoreCreate(wl_client*, wl_resource*, const char*) {}
void ignoreAssign(wl_client*, wl_resource*, wl_resource*) {}

// A handle the client destroyed is forgotten wherever it was kept.
void forgetHandle(wl_resource* resource) {
  auto& state = *static_cast<State*>(wl_resource_get_user_data(resource));
  for (Binding& binding : state.bindings) {
    // The resource may be a group, a workspace or the manager, as all three share this destructor,
    // so each place is searched.
    std::replace(binding.groups.begin(), binding.groups.end(), resource,
                 static_cast<wl_resource*>(nullptr));
    for (auto& [index, handle] : binding.workspaces)
      if (handle == resource) handle = nullptr;
    if (binding.manager == resource) binding.manager = nullptr;
  }
}

// Needs a live ServerOutput as user data. removeOutput detaches this destructor before it erases
// the output.
void forgetOutput(wl_resource* resource) {
  auto& state = *static_cast<ServerOutput*>(wl_resource_get_user_data(resource))->state;
  for (ServerOutput& output : state.outputs) {
    auto& own = output.resources;
    own.erase(std::remove(own.begin(), own.end(), resource), own.end());
  }
}

const struct wl_output_interface kOutputImplementation = {destroyRequest};
const struct ext_workspace_group_handle_v1_interface kGroupImplementation = {ignoreCreate,
                                                                             destroyRequest};
// Entries go by position, in the protocol's order: destroy, activate, deactivate, assign, remove.
const struct ext_workspace_handle_v1_interface kWorkspaceImplementation = {
    destroyRequest, ignoreRequest, ignoreRequest, ignoreAssign, ignoreRequest};

// finished has to go first, as an event can't be sent on a destroyed resource.
void stopRequest(wl_client*, wl_resource* resource) {
  ext_workspace_manager_v1_send_finished(resource);
  wl_resource_destroy(resource);
}
const struct ext_workspace_manager_v1_interface kManagerImplementation = {ignoreRequest,
                                                                          stopRequest};

uint32_t stateBits(const ServerWorkspace& workspace) {
  return workspace.active ? EXT_WORKSPACE_HANDLE_V1_STATE_ACTIVE : 0;
}

// An event may only name objects of the client it goes to, hence the client comparison. Outputs
// the client binds later are reported by bindOutput, so it may bind outputs and manager in either
// order.
void enterOutputs(State& state, Binding& binding, size_t group) {
  for (ServerOutput& output : state.outputs)
    if (output.group == group)
      for (wl_resource* resource : output.resources)
        if (wl_resource_get_client(resource) == binding.client && binding.groups[group])
          ext_workspace_group_handle_v1_send_output_enter(binding.groups[group], resource);
}

void announceWorkspace(State& state, Binding& binding, size_t index) {
  const ServerWorkspace& workspace = state.workspaces[index];
  // Id 0 lets libwayland pick a server-side id. The client learns of the object from the manager's
  // workspace event, which therefore comes before any event on the handle itself.
  wl_resource* handle =
      wl_resource_create(binding.client, &ext_workspace_handle_v1_interface, 1, 0);
  wl_resource_set_implementation(handle, &kWorkspaceImplementation, &state, forgetHandle);
  binding.workspaces[index] = handle;
  ext_workspace_manager_v1_send_workspace(binding.manager, handle);
  ext_workspace_handle_v1_send_name(handle, workspace.name.c_str());
  ext_workspace_handle_v1_send_state(handle, stateBits(workspace));
  ext_workspace_handle_v1_send_capabilities(handle, 0);
  // Null if the client has destroyed its group handle. The workspace is then announced without a
  // group.
  if (wl_resource* group = binding.groups[workspace.group])
    ext_workspace_group_handle_v1_send_workspace_enter(group, handle);
}

void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
  auto& state = *static_cast<State*>(data);
  wl_resource* manager =
      wl_resource_create(client, &ext_workspace_manager_v1_interface, version, id);
  wl_resource_set_implementation(manager, &kManagerImplementation, &state, forgetHandle);
  state.bindings.push_back(Binding{client, manager, {}, {}});
  Binding& binding = state.bindings.back();
  // Groups come before workspaces because announceWorkspace looks up the group's handle in
  // binding.groups. The handle is stored before enterOutputs for the same reason.
  for (size_t group = 0; group < state.groupCount; ++group) {
    wl_resource* handle =
        wl_resource_create(client, &ext_workspace_group_handle_v1_interface, 1, 0);
    wl_resource_set_implementation(handle, &kGroupImplementation, &state, forgetHandle);
    binding.groups.push_back(handle);
    ext_workspace_manager_v1_send_workspace_group(manager, handle);
    ext_workspace_group_handle_v1_send_capabilities(handle, 0);
    enterOutputs(state, binding, group);
  }
  // Removed workspaces are skipped but still counted, so the indexes match those of other
  // bindings.
  for (size_t index = 0; index < state.workspaces.size(); ++index)
    if (state.workspaces[index].alive) announceWorkspace(state, binding, index);
  ext_workspace_manager_v1_send_done(manager);
}

void sendDone(State& state) {
  for (Binding& binding : state.bindings)
    if (binding.manager) ext_workspace_manager_v1_send_done(binding.manager);
}

// A client that binds an output already in a group hears so from that group.
void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
  auto& output = *static_cast<ServerOutput*>(data);
  wl_resource* resource = wl_resource_create(client, &wl_output_interface, version, id);
  wl_resource_set_implementation(resource, &kOutputImplementation, &output, forgetOutput);
  output.resources.push_back(resource);
  wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 640, 480, 60000);
  // A client must not get events newer than the version it bound: at version 2 it gets scale and
  // done but no name.
  if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, 1);
  if (version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(resource, output.name.c_str());
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
  for (Binding& binding : output.state->bindings)
    if (binding.client == client && binding.manager && binding.groups[output.group]) {
      ext_workspace_group_handle_v1_send_output_enter(binding.groups[output.group], resource);
      ext_workspace_manager_v1_send_done(binding.manager);
    }
}

// group must be one of the constructor's groups, as it indexes Binding::groups. The global is
// created after the push because it takes the address of the stored element.
void createOutput(State& state, const std::string& name, size_t group) {
  state.outputs.push_back(ServerOutput{&state, name, group, nullptr, {}});
  ServerOutput& output = state.outputs.back();
  output.global = wl_global_create(state.display, &wl_output_interface, 4, &output, bindOutput);
}

// Never returns null: an unknown name throws, and run passes that on to the test. If two groups
// use the same name, the lower index wins.
ServerWorkspace* findWorkspace(State& state, const std::string& name, size_t* index = nullptr) {
  for (size_t i = 0; i < state.workspaces.size(); ++i)
    if (state.workspaces[i].alive && state.workspaces[i].name == name) {
      if (index) *index = i;
      return &state.workspaces[i];
    }
  throw std::runtime_error("the test compositor has no workspace \"" + name + "\"");
}

int runTasks(int fd, uint32_t, void* data) {
  auto& state = *static_cast<State*>(data);
  uint64_t count = 0;
  // Reading resets the eventfd's counter. Several wakes can merge into one read, which is why the
  // whole queue is taken and not one task per wake.
  if (read(fd, &count, sizeof count) < 0) return 0;
  std::vector<std::packaged_task<void()>> tasks;
  {
    // Held only for the swap, so tasks run without the lock.
    std::lock_guard<std::mutex> lock(state.mutex);
    tasks.swap(state.tasks);
  }
  for (auto& task : tasks) task();
  wl_display_flush_clients(state.display);
  return 0;
}

void serve(State& state) {
  wl_event_loop* loop = wl_display_get_event_loop(state.display);
  while (!state.stopping) {
    // The timeout only bounds an idle wait. A stop arrives as a task inside this dispatch, so the
    // loop condition sees it right after.
    wl_event_loop_dispatch(loop, 100);
    wl_display_flush_clients(state.display);
  }
}

}  // namespace

WorkspaceCompositor::WorkspaceCompositor(const std::vector<CompositorGroup>& groups,
                                         bool offerWorkspaces)
    : state_(std::make_unique<State>()) {
  // Everything up to the thread's start happens on the caller's thread alone and needs no lock.
  State& state = *state_;
  state.display = wl_display_create();
  const char* socket = wl_display_add_socket_auto(state.display);
  if (!socket) throw std::runtime_error("the test compositor found no socket to listen on");
  socketName_ = socket;
  state.groupCount = groups.size();
  for (size_t group = 0; group < groups.size(); ++group) {
    for (const std::string& output : groups[group].outputs) createOutput(state, output, group);
    // Indexes run on across groups: {a, b} and {c} become 0, 1 and 2, with a and c active as the
    // first of their groups.
    for (size_t i = 0; i < groups[group].workspaces.size(); ++i)
      state.workspaces.push_back(ServerWorkspace{groups[group].workspaces[i], group, i == 0, true});
  }
  if (offerWorkspaces)
    wl_global_create(state.display, &ext_workspace_manager_v1_interface, 1, &state, bindManager);
  state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Registered before the thread starts, so the first run call already has something to wake.
  state.wakeSource = wl_event_loop_add_fd(wl_display_get_event_loop(state.display), state.wake,
                                          WL_EVENT_READABLE, runTasks, &state);
  thread_ = std::thread([&state] { serve(state); });
}

WorkspaceCompositor::~WorkspaceCompositor() {
  // The thread must have ended before the eventfd is closed and State is freed, since it uses
  // both.
  stop();
  close(state_->wake);
}

// Call it from a thread other than the server's, and only while that one runs: it blocks until the
// task is done. That wait is also what lets the task be captured by reference. An exception thrown
// in the task is rethrown here by get.
void WorkspaceCompositor::run(const std::function<void(State&)>& task) {
  State& state = *state_;
  std::packaged_task<void()> packaged([&state, &task] { task(state); });
  std::future<void> done = packaged.get_future();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.tasks.push_back(std::move(packaged));
  }
  const uint64_t one = 1;
  if (write(state.wake, &one, sizeof one) < 0) throw std::runtime_error("cannot wake the thread");
  done.get();
}

void WorkspaceCompositor::stop() {
  // Makes a second call do nothing, such as the destructor's after a test has called stop itself.
  if (!thread_.joinable()) return;
  run([](State& state) {
    // Done on the server thread while State is whole, because the resources' destructors search
    // its bindings and outputs.
    wl_display_destroy_clients(state.display);
    state.stopping = true;
  });
  thread_.join();
  // The loop frees no source of ours.
  wl_event_source_remove(state_->wakeSource);
  // Comes after the source's removal, as the event loop goes with the display.
  wl_display_destroy(state_->display);
  state_->display = nullptr;
}

void WorkspaceCompositor::activate(const std::string& workspace) {
  run([&workspace](State& state) {
    size_t chosen = 0;
    const size_t group = findWorkspace(state, workspace, &chosen)->group;
    for (size_t index = 0; index < state.workspaces.size(); ++index) {
      ServerWorkspace& own = state.workspaces[index];
      // Only workspaces whose state changes are told. With a active among a, b and c, activating b
      // sends one event for a and one for b, none for c. Activating the active one sends just the
      // done.
      if (!own.alive || own.group != group || own.active == (index == chosen)) continue;
      own.active = index == chosen;
      for (Binding& binding : state.bindings)
        if (binding.manager && binding.workspaces[index])
          ext_workspace_handle_v1_send_state(binding.workspaces[index], stateBits(own));
    }
    sendDone(state);
  });
}

void WorkspaceCompositor::addOutput(const std::string& name, size_t group) {
  // Clients first see a new global. The group's output_enter follows when they bind it, from
  // bindOutput.
  run([&name, group](State& state) { createOutput(state, name, group); });
}

// As a compositor does: the groups say the output left, then its global goes.
void WorkspaceCompositor::removeOutput(const std::string& name) {
  run([&name](State& state) {
    for (auto it = state.outputs.begin(); it != state.outputs.end(); ++it) {
      if (it->name != name) continue;
      for (Binding& binding : state.bindings)
        for (wl_resource* resource : it->resources)
          if (binding.manager && wl_resource_get_client(resource) == binding.client &&
              binding.groups[it->group])
            ext_workspace_group_handle_v1_send_output_leave(binding.groups[it->group], resource);
      sendDone(state);
      wl_global_destroy(it->global);
      // Clients may keep their wl_output resources after the global is gone. Without user data and
      // destructor, destroying them later can't reach the erased ServerOutput.
      for (wl_resource* resource : it->resources) wl_resource_set_user_data(resource, nullptr);
      for (wl_resource* resource : it->resources) wl_resource_set_destructor(resource, nullptr);
      state.outputs.erase(it);
      // The erase invalidated the iterator, so the loop must not go on.
      return;
    }
    throw std::runtime_error("the test compositor has no output \"" + name + "\"");
  });
}

void WorkspaceCompositor::addWorkspace(size_t group, const std::string& name) {
  run([group, &name](State& state) {
    // Appended inactive, whatever the group holds, so its index is size() - 1 and the existing
    // ones keep theirs.
    state.workspaces.push_back(ServerWorkspace{name, group, false, true});
    for (Binding& binding : state.bindings)
      if (binding.manager) announceWorkspace(state, binding, state.workspaces.size() - 1);
    sendDone(state);
  });
}

void WorkspaceCompositor::removeWorkspace(const std::string& name) {
  run([&name](State& state) {
    size_t index = 0;
    ServerWorkspace& workspace = *findWorkspace(state, name, &index);
    // The entry stays so that later indexes don't move. Removing the active workspace activates no
    // other: its group has none until activate is called.
    workspace.alive = false;
    for (Binding& binding : state.bindings) {
      wl_resource* handle = binding.workspaces[index];
      if (!binding.manager || !handle) continue;
      if (binding.groups[workspace.group])
        ext_workspace_group_handle_v1_send_workspace_leave(binding.groups[workspace.group], handle);
      // The handle stays valid until the client destroys it, and forgetHandle then clears the
      // slot.
      ext_workspace_handle_v1_send_removed(handle);
    }
    sendDone(state);
  });
}

}  // namespace testsupport
