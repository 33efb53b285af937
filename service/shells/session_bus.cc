#include "service/shells/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace marvot::shells {
namespace {

// GLib would otherwise start a bus of its own (dbus-launch) for a session without one.
bool sessionHasBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

// The shared connection, made once the session has a bus. GLib ends the process when
// the shared connection closes unless told not to: a watcher outlives a session bus that
// restarts.
GDBusConnection* sessionBusOfSession() {
  if (!sessionHasBus()) return nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace

GDBusConnection* sessionConnection() { return sessionBusOfSession(); }

bool nameOwned(const std::string& name) {
  GDBusConnection* bus = sessionConnection();
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace marvot::shells
