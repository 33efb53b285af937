// gnome_stand_in: holds the GNOME extension's bus name in the shell's stead, its object
// saying that workspace 2 is active, until it is killed. The service must not follow it.
#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr char kInterface[] =
    "<node><interface name='org.brisvel.Marvot.Workspace'>"
    "<property name='Active' type='i' access='read'/>"
    "<signal name='ActiveChanged'><arg name='index' type='i'/></signal>"
    "</interface></node>";

GVariant* active(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                 gpointer) {
  return g_variant_new_int32(2);
}

// Says so once the name is ours, so that the test knows when to start the service.
void acquired(GDBusConnection*, const gchar*, gpointer) {
  std::puts("owned");
  std::fflush(stdout);
}

}  // namespace

int main() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  const GDBusInterfaceVTable table = {nullptr, active, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/brisvel/Marvot/Workspace", node->interfaces[0],
                                    &table, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.brisvel.Marvot.Workspace", G_BUS_NAME_OWNER_FLAGS_NONE,
                               acquired, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
