#include "tests/support/session_buses.h"

#include <stdexcept>

#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;

std::unique_ptr<Child> startBus(const SessionUser& user, const std::string& socket,
                                const std::string& log) {
  Launch launch;
  launch.argv = user.inSession(
      {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket},
      {"HOME=" + user.home(), "XDG_RUNTIME_DIR=" + user.runtime(), "PATH=/usr/bin:/bin"});
  launch.errPath = user / log;
  return std::make_unique<Child>(launch);
}

}  // namespace

std::vector<std::string> ownerQuery(const std::string& name) {
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.DBus",
          "--object-path",
          "/",
          "--method",
          "org.freedesktop.DBus.NameHasOwner",
          name};
}

SessionBuses startSessionBuses(const SessionUser& user) {
  const std::string session = user.runtime() + "/bus", system = user.runtime() + "/sysbus";
  SessionBuses buses;
  buses.daemons.push_back(startBus(user, system, "sysbus.log"));
  buses.daemons.push_back(startBus(user, session, "bus.log"));
  buses.session = "unix:path=" + session;
  buses.system = "unix:path=" + system;
  if (!waitUntil(kStartMs, [&] { return exists(session) && exists(system); }))
    throw std::runtime_error("the session buses did not start: " + readFile(user / "bus.log"));
  return buses;
}

}  // namespace testsupport
