#include "service/shells/session_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

namespace shells = marvot::shells;

// A session bus of the test's own at socket, as a login's would be.
std::unique_ptr<testsupport::Child> startBus(const std::string& socket) {
  unlink(socket.c_str());
  testsupport::Launch launch;
  launch.argv = {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket};
  auto daemon = std::make_unique<testsupport::Child>(launch);
  testsupport::waitUntilByClock(10000, [&] { return testsupport::exists(socket); });
  return daemon;
}

// The name the bus gave the drivers' connection; "" without one.
std::string connectionName() {
  GDBusConnection* bus = shells::sessionConnection();
  if (!bus) return "";
  const char* name = g_dbus_connection_get_unique_name(bus);
  const std::string unique = name ? name : "";
  g_object_unref(bus);
  return unique;
}

// One connection serves call after call (a new one each time costs a switch a frame on a
// busy desktop); a bus that ends and starts again, as a session's can, is reached again.
TEST(SessionBus, KeepsOneConnectionAndReachesABusThatRestarted) {
  testsupport::TempDir dir;
  const std::string socket = dir / "bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  std::unique_ptr<testsupport::Child> daemon = startBus(socket);
  ASSERT_TRUE(shells::nameOwned("org.freedesktop.DBus"));
  const std::string first = connectionName();
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(shells::nameOwned("org.freedesktop.DBus"));
  EXPECT_EQ(connectionName(), first);

  daemon->kill();
  daemon = startBus(socket);
  EXPECT_TRUE(testsupport::waitUntilByClock(
      10000, [] { return shells::nameOwned("org.freedesktop.DBus"); }));
  EXPECT_FALSE(connectionName().empty());
  daemon->kill();
}

}  // namespace
