#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/headless_plasma.h"

namespace shelltest {

using Session = testsupport::HeadlessPlasma::Session;
using Rgb = std::uint32_t;

std::string sessionName(Session session);
// The name a parameterised test takes for its session.
std::string sessionLabel(const testing::TestParamInfo<Session>& session);

// A headless Plasma with the probe copied where its user can run it.
struct PlasmaSession {
  explicit PlasmaSession(Session session, int desktops = 4);
  // Plasma on X11 over several screens side by side.
  PlasmaSession(int desktops, int screens);
  testsupport::HeadlessPlasma plasma;
  std::string probe;
  // shell_probe with these words, as the session's user, with a deadline.
  common::Captured probeRun(const std::vector<std::string>& words) const;
  // A picture in the user's home, readable by the shell; its full path.
  std::string picture(const std::string& name, int width, int height, Rgb colour) const;
  // True once every point shows its colour (a few seconds at most).
  bool shows(const std::vector<std::pair<int, int>>& points, const std::vector<Rgb>& colours) const;
};

}  // namespace shelltest
