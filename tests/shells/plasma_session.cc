/*
 * Runs a Plasma session for the shell tests: a test writes a picture into the session user's home,
 * has the probe program act on it as a command in that session, then polls screenshots until the
 * expected colours appear.
 */
#include "tests/shells/plasma_session.h"

#include "tests/support/virtual_display.h"

namespace shelltest {
namespace {

// From a call to the pixels Plasma takes well under a second here; the rest is for a
// loaded machine.
constexpr int kShowMs = 15000;

}  // namespace

std::string sessionName(Session session) { return session == Session::kX11 ? "X11" : "Wayland"; }

// GoogleTest accepts only letters, digits and underscores in these suffixes, and each must be
// unique within the suite.
std::string sessionLabel(const testing::TestParamInfo<Session>& session) {
  return sessionName(session.param);
}

// The probe's path comes from plasma, so plasma must be declared before probe in the class.
PlasmaSession::PlasmaSession(Session session, int desktops)
    : plasma(session, desktops), probe(plasma.userCopy(SHELL_PROBE)) {}

PlasmaSession::PlasmaSession(int desktops, int screens)
    : plasma(desktops, screens), probe(plasma.userCopy(SHELL_PROBE)) {}

common::Captured PlasmaSession::probeRun(const std::vector<std::string>& words) const {
  std::vector<std::string> argv = {probe};
  argv.insert(argv.end(), words.begin(), words.end());
  return plasma.run(argv, 20000);
}

std::string PlasmaSession::picture(const std::string& name, int width, int height,
                                   Rgb colour) const {
  plasma.writeHomeFile(name, testsupport::solidPpm(width, height, colour));
  return plasma.user().home() + "/" + name;
}

// Point i is checked against colours[i], so colours needs at least as many entries as points; all
// must match in one screenshot.
bool PlasmaSession::shows(const std::vector<std::pair<int, int>>& points,
                          const std::vector<Rgb>& colours) const {
  return testsupport::waitUntilByClock(kShowMs, [&] {
    const testsupport::Screenshot shot = plasma.capture();
    // An empty capture counts as not yet shown, so the wait tries again.
    if (shot.pixels.empty()) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (shot.at(points[i].first, points[i].second) != colours[i]) return false;
    return true;
  });
}

}  // namespace shelltest
