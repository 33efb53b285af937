#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A headless sway of the test's own. sway refuses to run as root, so it runs as a
// throw-away user (a uid no account and no process has), with its own 0700
// XDG_RUNTIME_DIR and a home folder it owns; whatever the test runs in the session runs
// as that user too. It starts with one output, HEADLESS-1, and renders with pixman, so
// every pixel is exact. Its XWayland admits only that user's clients: run X clients
// with run() or asUser() too.
class HeadlessSway {
 public:
  // configLines go into sway's config file, such as "xwayland force" (XWayland is off
  // otherwise).
  explicit HeadlessSway(const std::vector<std::string>& configLines = {});
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;
  // Ends sway and every process of the user, then removes the folders and the display
  // locks and sockets its XWayland left in /tmp.
  ~HeadlessSway();

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  std::string operator/(const std::string& name) const { return home_ + "/" + name; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  const std::string& swaySocket() const { return swaySocket_; }

  // The session's environment as "NAME=value" words: HOME, XDG_RUNTIME_DIR,
  // WAYLAND_DISPLAY, SWAYSOCK, PATH; plus extra.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // argv run as the user with only the session's environment (and extra).
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const;
  // Runs argv as the user and waits for it.
  common::Captured run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra = {}) const;
  // swaymsg with these words; fails the test when sway refuses.
  std::string message(const std::vector<std::string>& words) const;

  // Makes a new headless output of this size and returns its name.
  std::string addOutput(int width, int height);
  void setMode(const std::string& output, int width, int height) const;
  // The compositor's focus moves to output, which then shows workspace.
  void showWorkspace(const std::string& output, const std::string& workspace) const;

  // Ends the compositor, as a logout would.
  void stop();
  bool running() { return sway_ && sway_->running(); }
  // Processes of the user running now whose name is name, such as "marvot".
  std::vector<pid_t> processes(const std::string& name) const;

 private:
  TempDir dir_;
  uid_t uid_ = 0;
  std::string runtime_, home_, waylandDisplay_, swaySocket_;
  std::unique_ptr<Child> sway_;
  std::vector<std::string> outputs_;
  void killUser() const;
  void removeLeftOvers() const;
};

// The pixels of one output as grim reads them: width × height 0xRRGGBB values.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// grim's picture of output, taken as the session's user; empty when grim failed.
Screenshot capture(const HeadlessSway& sway, const std::string& output);

// A binary PPM (P6, maximum 255) read into a screenshot; empty when it is not one.
Screenshot parsePpm(const std::string& data);

}  // namespace testsupport
