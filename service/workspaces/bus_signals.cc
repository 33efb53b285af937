/*
 * Turns session-bus signals into news for a thread that polls an eventfd. openBusSignals connects,
 * makes the eventfd, installs the filter and then subscribes; from there filterMessage sets an
 * atomic flag and wakes the poller, and takeNews empties the eventfd and reads the flags. The
 * caller must set classify before openBusSignals, since the filter calls it as soon as a signal
 * comes in.
 */
#include "service/workspaces/bus_signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marvot::workspaces {
namespace {

constexpr char kBus[] = "org.freedesktop.DBus";
// The longest a shell or the bus may take to answer.
constexpr int kCallMs = 5000;

void wake(BusSignals& bus) {
  const uint64_t one = 1;
  if (write(bus.wakeup, &one, sizeof one) < 0) {
    // Full only when nobody reads: the watcher sees news already pending.
  }
}

GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  auto& bus = *static_cast<BusSignals*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  switch (bus.classify(message)) {
    case News::kChanged:
      // The flag is set before the wake-up, so that a poller that wakes finds it.
      bus.changed = true;
      wake(bus);
      break;
    case News::kEnded:
      bus.ended = true;
      wake(bus);
      break;
    case News::kNone:
      break;
  }
  return message;
}

// A connection made from the address is private, unlike the shared one of g_bus_get, so the
// destructor may close it without cutting off other users in the process.
GDBusConnection* connectSession(const std::string& what, std::string& error) {
  GError* failure = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  GDBusConnection* connection = nullptr;
  if (address)
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
  g_free(address);
  if (!connection)
    error = "no session bus for " + what + ": " + (failure ? failure->message : "unknown reason");
  if (failure) g_error_free(failure);
  return connection;
}

}  // namespace

// Also undoes a half-finished openBusSignals: members not reached yet still hold null, 0 or -1 and
// are skipped.
BusSignals::~BusSignals() {
  if (connection) {
    if (filter) g_dbus_connection_remove_filter(connection, filter);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  if (wakeup >= 0) close(wakeup);
}

bool openBusSignals(BusSignals& bus, const std::vector<std::string>& rules, const std::string& what,
                    std::string& error) {
  bus.connection = connectSession(what, error);
  if (!bus.connection) return false;
  bus.wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (bus.wakeup < 0) {
    error = "no wake-up for " + what + ": " + std::strerror(errno);
    return false;
  }
  // The filter goes in before the first AddMatch, so a signal that comes right after a rule is
  // accepted is already seen.
  bus.filter = g_dbus_connection_add_filter(bus.connection, filterMessage, &bus, nullptr);
  for (const std::string& rule : rules) {
    GVariant* reply =
        callBus(bus.connection, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                g_variant_new("(s)", rule.c_str()), nullptr, what + " cannot be read", error);
    if (!reply) return false;
    g_variant_unref(reply);
  }
  return true;
}

News takeNews(BusSignals& bus) {
  // Emptying comes before the flags are read: a signal landing in between leaves the eventfd
  // readable, so at worst a later call finds kNone. The other order could swallow its wake-up.
  uint64_t count;
  // One read takes the whole count: after three signals it gets 3, and the next read fails with
  // EAGAIN, which ends the loop.
  while (read(bus.wakeup, &count, sizeof count) > 0) {
  }
  if (bus.ended || g_dbus_connection_is_closed(bus.connection)) return News::kEnded;
  return bus.changed.exchange(false) ? News::kChanged : News::kNone;
}

GVariant* callBus(GDBusConnection* connection, const char* name, const char* path,
                  const char* interface, const char* method, GVariant* parameters,
                  const GVariantType* replyType, const std::string& cannot, std::string& error) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, replyType,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, &failure);
  if (!reply) {
    if (failure) g_dbus_error_strip_remote_error(failure);
    error = cannot + ": " + (failure ? failure->message : "no reply");
  }
  if (failure) g_error_free(failure);
  // The caller owns the reply and must unref it.
  return reply;
}

bool nameOwnerChange(GDBusMessage* message, std::string& name, std::string& newOwner) {
  if (g_strcmp0(g_dbus_message_get_sender(message), kBus) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0)
    return false;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return false;
  const gchar *changed = nullptr, *before = nullptr, *after = nullptr;
  // &s borrows the strings from the body, so they are copied out while the message still holds it.
  g_variant_get(body, "(&s&s&s)", &changed, &before, &after);
  name = changed;
  newOwner = after;
  return true;
}

}  // namespace marvot::workspaces
