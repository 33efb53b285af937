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
  explicit VirtualDisplay(int width = 1280, int height = 800, int depth = 24);
  // serverArguments go to Xvfb after the screen, such as {"-extension", "MIT-SHM"}.
  // resetsWhenIdle: the server resets when its last client leaves, as a bare server does.
  VirtualDisplay(int width, int height, int depth, const std::vector<std::string>& serverArguments,
                 bool resetsWhenIdle = false);
  // Xinerama joining one screen of each width × height, left to right, into one root.
  struct XineramaScreen {
    int width, height;
  };
  explicit VirtualDisplay(const std::vector<XineramaScreen>& xineramaScreens);
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  const std::string& name() const { return name_; }  // such as ":5"

  // Starts openbox with these desktops and returns once it manages the screen.
  void startWindowManager(const std::vector<std::string>& desktopNames = {"one", "two", "three",
                                                                          "four"});

 private:
  void start(const std::vector<std::string>& serverArguments, bool resetsWhenIdle = false);

  std::string name_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  TempDir config_;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
};

// Polls condition every 20 ms for up to timeoutMs; true as soon as it holds.
bool waitUntil(int timeoutMs, const std::function<bool()>& condition);

// The same, with timeoutMs by the clock: for a condition slow to check (a look at the
// screen), whose time a count of polls would stretch many times over.
bool waitUntilByClock(int timeoutMs, const std::function<bool()>& condition);

}  // namespace testsupport
