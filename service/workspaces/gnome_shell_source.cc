#include "service/workspaces/gnome_shell_source.h"

#include <gio/gio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace marvot::workspaces {
namespace {

constexpr char kShell[] = "org.gnome.Shell";
constexpr char kPath[] = "/org/brisvel/Marvot/Workspace";
constexpr char kInterface[] = "org.brisvel.Marvot.Workspace";
constexpr char kBus[] = "org.freedesktop.DBus";
// The longest the shell or the bus may take to answer.
constexpr int kCallMs = 5000;

// What the filter, on GDBus's own thread, shares with the watcher's thread.
struct Connections {
  GDBusConnection* connection = nullptr;
  int wakeup = -1;
  guint filter = 0;
  std::mutex guard;
  std::string owner;  // the unique name heard, the shell's own; guarded
  std::atomic<bool> changed{false}, ended{false};

  ~Connections() {
    if (connection) {
      if (filter) g_dbus_connection_remove_filter(connection, filter);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (wakeup >= 0) close(wakeup);
  }

  std::string heard() {
    const std::lock_guard<std::mutex> lock(guard);
    return owner;
  }
};

void wake(Connections& connections) {
  const uint64_t one = 1;
  if (write(connections.wakeup, &one, sizeof one) < 0) {
    // Full only when nobody reads: the watcher sees news already pending.
  }
}

// Any change of owner of the extension's name or of the shell's ends what was heard: a
// new owner is checked afresh by opening the source again.
bool ownerChanged(GDBusMessage* message) {
  if (g_strcmp0(g_dbus_message_get_sender(message), kBus) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0)
    return false;
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return false;
  const gchar *name = nullptr, *before = nullptr, *after = nullptr;
  g_variant_get(body, "(&s&s&s)", &name, &before, &after);
  return g_strcmp0(name, kGnomeWorkspaceName) == 0 || g_strcmp0(name, kShell) == 0;
}

// Runs on GDBus's worker thread for every message, so it only looks and wakes. A switch
// counts only from the owner heard: the bus lets any peer send a signal of this path and
// interface, to everyone or to us alone.
GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  auto& connections = *static_cast<Connections*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  if (g_strcmp0(g_dbus_message_get_path(message), kPath) == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) == 0 &&
      connections.heard() == g_dbus_message_get_sender(message)) {
    connections.changed = true;
    wake(connections);
  } else if (ownerChanged(message)) {
    connections.ended = true;
    wake(connections);
  }
  return message;
}

GVariant* call(GDBusConnection* connection, const char* name, const char* path,
               const char* interface, const char* method, GVariant* parameters,
               const GVariantType* replyType, std::string& error) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, replyType,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMs, nullptr, &failure);
  if (!reply) {
    if (failure) g_dbus_error_strip_remote_error(failure);
    error = std::string("the GNOME Shell extension cannot be read: ") +
            (failure ? failure->message : "no reply");
  }
  if (failure) g_error_free(failure);
  return reply;
}

bool addMatch(GDBusConnection* connection, const std::string& rule, std::string& error) {
  GVariant* reply = call(connection, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                         g_variant_new("(s)", rule.c_str()), nullptr, error);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// name's unique owner now, "" with the reason when it has none.
std::string ownerOf(GDBusConnection* connection, const char* name, std::string& error) {
  GVariant* reply = call(connection, kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner",
                         g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), error);
  if (!reply) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string unique = owner;
  g_variant_unref(reply);
  return unique;
}

// The extension's owner when it is the shell's own connection; "" with the reason else.
std::string shellsOwner(GDBusConnection* connection, std::string& error) {
  const std::string owner = ownerOf(connection, kGnomeWorkspaceName, error);
  if (owner.empty()) return "";
  const std::string shell = ownerOf(connection, kShell, error);
  if (shell.empty()) return "";
  if (owner == shell) return owner;
  error = std::string("the bus name ") + kGnomeWorkspaceName +
          " is held by a program that is not GNOME Shell";
  return "";
}

// Asks the owner heard, by its unique name, so that no later holder of the name answers.
bool readActive(Connections& connections, Visible& visible, std::string& error) {
  const std::string owner = connections.heard();
  GVariant* reply =
      call(connections.connection, owner.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kInterface, "Active"), G_VARIANT_TYPE("(v)"), error);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool readable = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32);
  if (readable) {
    visible = Visible();
    visible.focused = g_variant_get_int32(value);
    visible.count = visible.focused + 1;
  } else {
    error = "the GNOME Shell extension's workspace is not a number";
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return readable && visible.focused >= 0;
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
  if (!connection)
    error = std::string("no session bus for GNOME Shell's workspaces: ") +
            (failure ? failure->message : "unknown reason");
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

bool openGnomeShellSource(WorkspaceSource& source, std::string& error) {
  auto connections = std::make_shared<Connections>();
  connections->connection = connectSession(error);
  if (!connections->connection) return false;
  connections->wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (connections->wakeup < 0) {
    error = std::string("no wake-up for GNOME Shell's workspaces: ") + std::strerror(errno);
    return false;
  }
  connections->filter = g_dbus_connection_add_filter(connections->connection, filterMessage,
                                                     connections.get(), nullptr);
  const std::string switches = std::string("type='signal',path='") + kPath + "',interface='" +
                               kInterface + "',member='ActiveChanged'";
  const std::string owners =
      std::string("type='signal',sender='") + kBus + "',member='NameOwnerChanged'";
  if (!addMatch(connections->connection, switches, error) ||
      !addMatch(connections->connection, owners + ",arg0='" + kGnomeWorkspaceName + "'", error) ||
      !addMatch(connections->connection, owners + ",arg0='" + kShell + "'", error))
    return false;
  // Subscribed first, checked and read second: a switch or a new owner in between is then
  // news, not lost.
  const std::string owner = shellsOwner(connections->connection, error);
  if (owner.empty()) return false;
  {
    const std::lock_guard<std::mutex> lock(connections->guard);
    connections->owner = owner;
  }
  Visible first;
  if (!readActive(*connections, first, error)) return false;
  source.kind = "the GNOME Shell extension";
  source.fd = connections->wakeup;
  Connections* shared = connections.get();
  source.takeNews = [shared] { return takeNews(*shared); };
  source.read = [shared](Visible& visible, std::string& message) {
    return readActive(*shared, visible, message);
  };
  source.connections = connections;
  return true;
}

}  // namespace marvot::workspaces
