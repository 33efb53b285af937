#include "service/workspaces/kwin_source.h"

#include <gio/gio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace marvot::workspaces {
namespace {

constexpr char kKwin[] = "org.kde.KWin";
constexpr char kPath[] = "/VirtualDesktopManager";
constexpr char kInterface[] = "org.kde.KWin.VirtualDesktopManager";
constexpr char kBus[] = "org.freedesktop.DBus";
// The longest KWin or the bus may take to answer.
constexpr int kCallMs = 5000;

// What the filter, on GDBus's own thread, shares with the watcher's thread.
struct Connections {
  GDBusConnection* connection = nullptr;
  int wakeup = -1;
  guint filter = 0;
  std::atomic<bool> changed{false}, ended{false};

  ~Connections() {
    if (connection) {
      if (filter) g_dbus_connection_remove_filter(connection, filter);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (wakeup >= 0) close(wakeup);
  }
};

void wake(Connections& connections) {
  const uint64_t one = 1;
  if (write(connections.wakeup, &one, sizeof one) < 0) {
    // Full only when nobody reads: the watcher sees news already pending.
  }
}

bool kwinLeft(GDBusMessage* message) {
  if (g_strcmp0(g_dbus_message_get_sender(message), kBus) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0)
    return false;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return false;
  const gchar *name = nullptr, *before = nullptr, *after = nullptr;
  g_variant_get(body, "(&s&s&s)", &name, &before, &after);
  return g_strcmp0(name, kKwin) == 0 && *after == '\0';
}

// Runs on GDBus's worker thread for every message, so it only looks and wakes. Any
// signal of the desktop manager is news (a switch, a desktop made, removed or renamed);
// read() asks KWin itself by its bus name, so a signal from another peer costs a read.
GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  auto& connections = *static_cast<Connections*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  if (g_strcmp0(g_dbus_message_get_path(message), kPath) == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) == 0) {
    connections.changed = true;
    wake(connections);
  } else if (kwinLeft(message)) {
    connections.ended = true;
    wake(connections);
  }
  return message;
}

bool call(GDBusConnection* connection, const char* name, const char* path, const char* interface,
          const char* method, GVariant* parameters, const GVariantType* replyType, GVariant** reply,
          std::string& error) {
  GError* failure = nullptr;
  *reply =
      g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, replyType,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, &failure);
  if (*reply) return true;
  if (failure) g_dbus_error_strip_remote_error(failure);
  error =
      std::string("KWin's desktops cannot be read: ") + (failure ? failure->message : "no reply");
  if (failure) g_error_free(failure);
  return false;
}

bool addMatch(GDBusConnection* connection, const std::string& rule, std::string& error) {
  GVariant* reply = nullptr;
  if (!call(connection, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
            g_variant_new("(s)", rule.c_str()), nullptr, &reply, error))
    return false;
  g_variant_unref(reply);
  return true;
}

// KWin 5.27 announces the positions as int and sends them as uint; 6 has uint throughout.
std::vector<KwinDesktop> desktopsOf(GVariant* list) {
  std::vector<KwinDesktop> desktops;
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(?ss)"))) return desktops;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    GVariant* position = g_variant_get_child_value(entry, 0);
    KwinDesktop desktop;
    if (g_variant_is_of_type(position, G_VARIANT_TYPE_UINT32))
      desktop.position = g_variant_get_uint32(position);
    else if (g_variant_is_of_type(position, G_VARIANT_TYPE_INT32))
      desktop.position = static_cast<unsigned>(std::max(0, g_variant_get_int32(position)));
    g_variant_unref(position);
    const gchar *id = nullptr, *name = nullptr;
    g_variant_get_child(entry, 1, "&s", &id);
    g_variant_get_child(entry, 2, "&s", &name);
    desktop.id = id;
    desktop.name = name;
    desktops.push_back(desktop);
    g_variant_unref(entry);
  }
  return desktops;
}

bool readKwin(GDBusConnection* connection, Visible& visible, std::string& error) {
  GVariant* reply = nullptr;
  if (!call(connection, kKwin, kPath, "org.freedesktop.DBus.Properties", "GetAll",
            g_variant_new("(s)", kInterface), G_VARIANT_TYPE("(a{sv})"), &reply, error))
    return false;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  GVariant* current = g_variant_lookup_value(properties, "current", G_VARIANT_TYPE_STRING);
  GVariant* list = g_variant_lookup_value(properties, "desktops", nullptr);
  const bool readable = current && list;
  if (readable)
    visible = kwinVisible(desktopsOf(list), g_variant_get_string(current, nullptr));
  else
    error = "KWin's desktops cannot be read: it has no current desktop or no desktop list";
  if (current) g_variant_unref(current);
  if (list) g_variant_unref(list);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return readable;
}

GDBusConnection* connectSession(std::string& error) {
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
  if (!connection) {
    error = std::string("no session bus for KWin's desktops: ") +
            (failure ? failure->message : "unknown reason");
  }
  if (failure) g_error_free(failure);
  return connection;
}

News takeNews(Connections& connections) {
  uint64_t count;
  while (read(connections.wakeup, &count, sizeof count) > 0) {
  }
  if (connections.ended || g_dbus_connection_is_closed(connections.connection)) return News::kEnded;
  return connections.changed.exchange(false) ? News::kChanged : News::kNone;
}

}  // namespace

Visible kwinVisible(std::vector<KwinDesktop> desktops, const std::string& current) {
  std::stable_sort(
      desktops.begin(), desktops.end(),
      [](const KwinDesktop& a, const KwinDesktop& b) { return a.position < b.position; });
  Visible visible;
  visible.count = static_cast<long>(desktops.size());
  for (size_t i = 0; i < desktops.size(); ++i) {
    visible.names.push_back(desktops[i].name);
    if (desktops[i].id == current) visible.focused = static_cast<long>(i);
  }
  return visible;
}

bool openKwinSource(WorkspaceSource& source, std::string& error) {
  auto connections = std::make_shared<Connections>();
  connections->connection = connectSession(error);
  if (!connections->connection) return false;
  connections->wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (connections->wakeup < 0) {
    error = std::string("no wake-up for KWin's desktops: ") + std::strerror(errno);
    return false;
  }
  connections->filter = g_dbus_connection_add_filter(connections->connection, filterMessage,
                                                     connections.get(), nullptr);
  const std::string desktopSignals = std::string("type='signal',sender='") + kKwin + "',path='" +
                                     kPath + "',interface='" + kInterface + "'";
  const std::string ownerSignals = std::string("type='signal',sender='") + kBus +
                                   "',member='NameOwnerChanged',arg0='" + kKwin + "'";
  if (!addMatch(connections->connection, desktopSignals, error) ||
      !addMatch(connections->connection, ownerSignals, error))
    return false;
  // Subscribed first, read second: a switch in between is then news, not lost.
  Visible first;
  if (!readKwin(connections->connection, first, error)) return false;
  source.kind = "KWin's D-Bus";
  source.fd = connections->wakeup;
  Connections* shared = connections.get();
  source.takeNews = [shared] { return takeNews(*shared); };
  source.read = [shared](Visible& visible, std::string& message) {
    return readKwin(shared->connection, visible, message);
  };
  source.connections = connections;
  return true;
}

}  // namespace marvot::workspaces
