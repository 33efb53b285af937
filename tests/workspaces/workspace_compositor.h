#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A small Wayland compositor of the test's own, on libwayland-server in a thread: outputs
// and the ext-workspace protocol, nothing to draw with. It switches workspaces, adds and
// removes outputs and workspaces when the test says, the way labwc (one group for all
// outputs) or sway 1.12 (a group per output) would.
namespace testsupport {

struct CompositorGroup {
  std::vector<std::string> outputs;     // such as "HEADLESS-1"
  std::vector<std::string> workspaces;  // their names; the first is active at first
};

class WorkspaceCompositor {
 public:
  // Listens on a new socket in XDG_RUNTIME_DIR. With offerWorkspaces false it offers the
  // outputs alone, as a compositor without the protocol does.
  explicit WorkspaceCompositor(const std::vector<CompositorGroup>& groups,
                               bool offerWorkspaces = true);
  ~WorkspaceCompositor();
  WorkspaceCompositor(const WorkspaceCompositor&) = delete;
  WorkspaceCompositor& operator=(const WorkspaceCompositor&) = delete;

  // What WAYLAND_DISPLAY names it by.
  const std::string& socketName() const { return socketName_; }

  // Each returns once the compositor has told every client, done included.
  void activate(const std::string& workspace);  // the others of its group deactivated
  void addOutput(const std::string& name, size_t group);
  void removeOutput(const std::string& name);
  void addWorkspace(size_t group, const std::string& name);
  void removeWorkspace(const std::string& name);
  // Ends every client's connection and the compositor.
  void stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string socketName_;
  std::thread thread_;
  void run(const std::function<void(State&)>& task);
};

}  // namespace testsupport
