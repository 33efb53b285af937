#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A real X server of the test's own, for what Xvfb lacks (RandR 1.5 monitors and mode
// changes): Xorg with the dummy video driver on a free display number, no input devices
// and no console switching, with DISPLAY pointing at it until the object goes.
class RealDisplay {
 public:
  // Starts with the screen width × height, which must be one of kModes.
  RealDisplay(int width, int height);
  RealDisplay(const RealDisplay&) = delete;
  RealDisplay& operator=(const RealDisplay&) = delete;
  ~RealDisplay();

  const std::string& name() const { return name_; }  // such as ":5"

  struct Monitor {
    int x, y, width, height;
  };
  // Replaces the monitors with these in one burst of requests (one xrandr run); the first
  // takes the place of the output's own monitor, and none gives that back. Throws when
  // xrandr fails.
  void setMonitors(const std::vector<Monitor>& monitors);
  // Like setMonitors, after first switching the output to width × height.
  void setModeAndMonitors(int width, int height, const std::vector<Monitor>& monitors);
  // Turns on the driver's further outputs DUMMY1 .. DUMMY<outputs - 1>, each at width ×
  // height and right of the one before, as further monitors are. Throws when xrandr fails.
  void addOutputs(int outputs, int width, int height);

  // The screen sizes the server offers, "WxH".
  static const std::vector<std::string> kModes;

 private:
  std::vector<std::string> monitorArguments(const std::vector<Monitor>& monitors);
  void runXrandr(const std::vector<std::string>& arguments);

  TempDir dir_;
  std::string name_;
  pid_t server_ = -1;
  std::vector<std::string> monitorNames_;
  int layouts_ = 0;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace testsupport
