#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/headless_sway.h"
#include "tests/support/lesser_user.h"
#include "tests/support/root.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A headless wayfire (0.10 and later) of the test's own, as HeadlessSway runs sway: a
// throw-away uid with its own 0700 XDG_RUNTIME_DIR and home, the pixman renderer, outputs
// HEADLESS-1 to HEADLESS-<outputs> of wayfire's headless size. Each output has its own
// grid of columns × rows workspaces; the ipc, ipc-rules and vswitch plugins are on, so
// the session has WAYFIRE_SOCKET and the test switches through the same socket.
class HeadlessWayfire {
 public:
  HeadlessWayfire(int outputs, int columns, int rows);
  HeadlessWayfire(const HeadlessWayfire&) = delete;
  HeadlessWayfire& operator=(const HeadlessWayfire&) = delete;
  ~HeadlessWayfire();

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  std::string operator/(const std::string& name) const { return home_ + "/" + name; }

  // The session's environment as "NAME=value" words, WAYFIRE_SOCKET among them, plus extra.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // argv run as the user with only the session's environment.
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const;
  common::Captured run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra = {}) const;

  // One request over wayfire's IPC and its reply (JSON); throws when wayfire does not
  // answer within a few seconds.
  std::string request(const std::string& method, const std::string& data = "{}") const;
  // output shows the workspace in column x, row y (from 0) of its grid; false when
  // wayfire refused.
  bool showWorkspace(const std::string& output, int x, int y) const;

 private:
  // As for sway: a test run by a user goes on through sudo before anything is made.
  RootFirst root_;
  TempDir dir_;
  uid_t uid_ = 0;
  mutable ReachablePrograms programs_;
  std::string runtime_, home_, waylandDisplay_, ipcSocket_;
  std::unique_ptr<Child> wayfire_;
};

// grim's picture of output, taken as the session's user within a deadline; empty when
// grim failed or took too long.
Screenshot capture(const HeadlessWayfire& wayfire, const std::string& output);

}  // namespace testsupport
