#include "service/workspaces/gnome_shell_source.h"

#include <memory>
#include <mutex>

#include "service/workspaces/bus_signals.h"

namespace marvot::workspaces {
namespace {

constexpr char kShell[] = "org.gnome.Shell";
constexpr char kPath[] = "/org/brisvel/Marvot/Workspace";
constexpr char kInterface[] = "org.brisvel.Marvot.Workspace";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kCannot[] = "the GNOME Shell extension cannot be read";

struct ShellSignals {
  BusSignals bus;
  std::mutex guard;
  std::string owner;  // the unique name heard, the shell's own; guarded

  std::string heard() {
    const std::lock_guard<std::mutex> lock(guard);
    return owner;
  }
};

// A switch counts only from the owner heard: the bus lets any peer send a signal of this
// path and interface, to everyone or to us alone. Any change of owner of the extension's
// name or of the shell's ends what was heard: a new owner is checked afresh by opening the
// source again.
News classify(ShellSignals& signals, GDBusMessage* message) {
  if (g_strcmp0(g_dbus_message_get_path(message), kPath) == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) == 0 &&
      signals.heard() == g_dbus_message_get_sender(message))
    return News::kChanged;
  std::string name, owner;
  if (nameOwnerChange(message, name, owner) && (name == kGnomeWorkspaceName || name == kShell))
    return News::kEnded;
  return News::kNone;
}

// name's unique owner now, "" with the reason when it has none.
std::string ownerOf(GDBusConnection* connection, const char* name, std::string& error) {
  GVariant* reply = callBus(connection, kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner",
                            g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), kCannot, error);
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
bool readActive(ShellSignals& signals, Visible& visible, std::string& error) {
  const std::string owner = signals.heard();
  GVariant* reply = callBus(
      signals.bus.connection, owner.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "Active"), G_VARIANT_TYPE("(v)"), kCannot, error);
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

}  // namespace

bool openGnomeShellSource(WorkspaceSource& source, std::string& error) {
  auto signals = std::make_shared<ShellSignals>();
  ShellSignals* shared = signals.get();
  signals->bus.classify = [shared](GDBusMessage* message) { return classify(*shared, message); };
  const std::string owners =
      std::string("type='signal',sender='") + kBus + "',member='NameOwnerChanged'";
  const std::vector<std::string> rules = {
      std::string("type='signal',path='") + kPath + "',interface='" + kInterface +
          "',member='ActiveChanged'",
      owners + ",arg0='" + kGnomeWorkspaceName + "'", owners + ",arg0='" + kShell + "'"};
  if (!openBusSignals(signals->bus, rules, "GNOME Shell's workspaces", error)) return false;
  // Subscribed first, checked and read second: a switch or a new owner in between is then
  // news, not lost.
  const std::string owner = shellsOwner(signals->bus.connection, error);
  if (owner.empty()) return false;
  {
    const std::lock_guard<std::mutex> lock(signals->guard);
    signals->owner = owner;
  }
  Visible first;
  if (!readActive(*signals, first, error)) return false;
  source.kind = "the GNOME Shell extension";
  source.fd = signals->bus.wakeup;
  source.takeNews = [shared] { return takeNews(shared->bus); };
  source.read = [shared](Visible& visible, std::string& message) {
    return readActive(*shared, visible, message);
  };
  source.connections = signals;
  return true;
}

}  // namespace marvot::workspaces
