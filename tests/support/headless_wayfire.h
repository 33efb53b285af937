#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/headless_sway.h"
#include "tests/support/headless_wlroots.h"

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

  uid_t uid() const { return session_.uid(); }
  const std::string& home() const { return session_.home(); }
  std::string operator/(const std::string& name) const { return home() + "/" + name; }

  // The session's environment, WAYFIRE_SOCKET among it.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    return session_.environment(extra);
  }
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const {
    return session_.asUser(argv, extra);
  }
  common::Captured run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra = {}) const {
    return session_.run(argv, extra);
  }

  // One request over wayfire's IPC and its reply (JSON); throws when wayfire does not
  // answer within a few seconds.
  std::string request(const std::string& method, const std::string& data = "{}") const;
  // output shows the workspace in column x, row y (from 0) of its grid; false when
  // wayfire refused.
  bool showWorkspace(const std::string& output, int x, int y) const;

 private:
  HeadlessWlroots session_;
  std::string ipcSocket_;
};

// grim's picture of output, taken as the session's user within a deadline; empty when
// grim failed or took too long.
Screenshot capture(const HeadlessWayfire& wayfire, const std::string& output);

}  // namespace testsupport
