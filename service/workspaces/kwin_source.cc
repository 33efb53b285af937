/*
 * Turns KWin's virtual desktops into a list in position order with the index of the current one.
 * What a signal carries is not used: classify() only tells that something changed or that KWin
 * left the bus, and readKwin() then fetches the whole state, which desktopsOf() unpacks and
 * kwinVisible() orders. Opening the source does one such read to make sure that KWin answers.
 */
#include "service/workspaces/kwin_source.h"

#include <algorithm>
#include <memory>

#include "service/workspaces/bus_signals.h"

namespace marvot::workspaces {
namespace {

constexpr char kKwin[] = "org.kde.KWin";
constexpr char kPath[] = "/VirtualDesktopManager";
constexpr char kInterface[] = "org.kde.KWin.VirtualDesktopManager";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kCannot[] = "KWin's desktops cannot be read";

// Any signal of the desktop manager is news (a switch, a desktop made, removed or
// renamed); read() asks KWin itself by its bus name, so a signal from another peer costs a
// read.
News classify(GDBusMessage* message) {
  // g_strcmp0 takes null, which a message without a path or interface gives.
  if (g_strcmp0(g_dbus_message_get_path(message), kPath) == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) == 0)
    return News::kChanged;
  std::string name, owner;
  // Only an empty new owner ends the source; when the name passes to another owner, later reads
  // reach that one by the same name.
  if (nameOwnerChange(message, name, owner) && name == kKwin && owner.empty()) return News::kEnded;
  return News::kNone;
}

// KWin 5.27 announces the positions as int and sends them as uint; 6 has uint throughout.
std::vector<KwinDesktop> desktopsOf(GVariant* list) {
  std::vector<KwinDesktop> desktops;
  // The ? stands for any basic type, so int and uint positions both pass; a list of another type
  // gives no desktops.
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(?ss)"))) return desktops;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    GVariant* position = g_variant_get_child_value(entry, 0);
    KwinDesktop desktop;
    // A negative int counts as 0, since a plain cast would turn -1 into 4294967295 and sort that
    // desktop last.
    if (g_variant_is_of_type(position, G_VARIANT_TYPE_UINT32))
      desktop.position = g_variant_get_uint32(position);
    else if (g_variant_is_of_type(position, G_VARIANT_TYPE_INT32))
      desktop.position = static_cast<unsigned>(std::max(0, g_variant_get_int32(position)));
    g_variant_unref(position);
    const gchar *id = nullptr, *name = nullptr;
    // &s lends a string that entry owns, so id and name are copied before entry is released.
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
  // One call fetches both properties, so the current desktop and the list come from the same
  // reply.
  GVariant* reply =
      callBus(connection, kKwin, kPath, "org.freedesktop.DBus.Properties", "GetAll",
              g_variant_new("(s)", kInterface), G_VARIANT_TYPE("(a{sv})"), kCannot, error);
  if (!reply) return false;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  // A missing property, or a current that is no string, gives null. The list's type is left open
  // here and tested in desktopsOf().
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

}  // namespace

Visible kwinVisible(std::vector<KwinDesktop> desktops, const std::string& current) {
  // Desktops at equal positions keep the order KWin sent. Given Mail (id b, position 1) and Web
  // (id a, position 0) with b current, the names become Web, Mail and focused is 1.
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
  auto bus = std::make_shared<BusSignals>();
  bus->classify = classify;
  const std::vector<std::string> rules = {std::string("type='signal',sender='") + kKwin +
                                              "',path='" + kPath + "',interface='" + kInterface +
                                              "'",
                                          std::string("type='signal',sender='") + kBus +
                                              "',member='NameOwnerChanged',arg0='" + kKwin + "'"};
  if (!openBusSignals(*bus, rules, "KWin's desktops", error)) return false;
  // Subscribed first, read second: a switch in between is then news, not lost.
  Visible first;
  if (!readKwin(bus->connection, first, error)) return false;
  source.kind = "KWin's D-Bus";
  source.fd = bus->wakeup;
  // The callbacks hold this plain pointer; bus itself goes into source.connections, which has to
  // last as long as they are called.
  BusSignals* shared = bus.get();
  source.takeNews = [shared] { return takeNews(*shared); };
  source.read = [shared](Visible& visible, std::string& message) {
    return readKwin(shared->connection, visible, message);
  };
  source.connections = bus;
  return true;
}

}  // namespace marvot::workspaces
