#include "service/shells/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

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

// A connection of the drivers' own, made once the session has a bus: GLib's shared one,
// held on to, was still handed out closed after its bus had restarted (a watcher outlives
// a session bus that restarts), and it ends the process when it closes unless told not to.
GDBusConnection* sessionBusOfSession() {
  if (!sessionHasBus()) return nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

}  // namespace

// Kept from one call to the next: a new connection costs an authentication and a Hello
// each time, three times on a desktop switch, which put the new picture a frame later. One
// the bus closed is let go, so that the next call reaches the bus that took its place.
GDBusConnection* sessionConnection() {
  static std::mutex guard;
  static GDBusConnection* kept = nullptr;
  const std::lock_guard<std::mutex> lock(guard);
  if (kept && g_dbus_connection_is_closed(kept)) {
    g_object_unref(kept);
    kept = nullptr;
  }
  if (!kept) kept = sessionBusOfSession();
  return kept ? G_DBUS_CONNECTION(g_object_ref(kept)) : nullptr;
}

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
