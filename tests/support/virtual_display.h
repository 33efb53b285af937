#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// An X server of the test's own (Xvfb on a free display number, kept from
// resetting when its last client leaves), with DISPLAY pointing at it until the
// object goes out of scope. Optionally a real window manager on it.
class VirtualDisplay {
 public:
  // serverArguments go to Xvfb after the screen, such as {"-extension", "MIT-SHM"}.
  explicit VirtualDisplay(int width = 1280, int height = 800, int depth = 24,
                          const std::vector<std::string>& serverArguments = {});
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  const std::string& name() const { return name_; }  // such as ":5"

  // Starts openbox with these desktops and returns once it manages the screen.
  void startWindowManager(const std::vector<std::string>& desktopNames = {"one", "two", "three",
                                                                          "four"});

 private:
  std::string name_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  TempDir config_;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
};

// Polls condition every 20 ms for up to timeoutMs; true as soon as it holds.
bool waitUntil(int timeoutMs, const std::function<bool()>& condition);

}  // namespace testsupport
