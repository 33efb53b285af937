/*
 * Makes one blocking method call on the session bus and returns its reply or the reason it failed.
 * The connection is held only for the call, and the reply belongs to the caller.
 */
#include "service/shells/bus_call.h"

#include "service/shells/session_bus.h"

namespace marvot::shells::bus {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ConnectionUnref {
  void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionUnref>;

}  // namespace

VariantPtr call(const std::string& name, const std::string& path, const std::string& interface,
                const std::string& method, GVariant* parameters, std::string& error,
                bool* unknownMethod, bool mayStart) {
  // Cleared first, so a missing bus does not read as a missing method.
  if (unknownMethod) *unknownMethod = false;
  const ConnectionPtr connection(sessionConnection());
  if (!connection) {
    error = "the session has no bus";
    // The call would have consumed the floating parameters; without one they are sunk and released
    // here, or they would leak.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), name.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, mayStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
      nullptr, &failure);
  if (!reply) {
    const ErrorPtr owned(failure);
    if (unknownMethod)
      *unknownMethod = g_error_matches(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    // Only an error sent by the peer has a remote name. Stripping turns
    // "GDBus.Error:org.example.Failed: no screen" into "no screen".
    gchar* remote = g_dbus_error_get_remote_error(failure);
    if (remote) g_dbus_error_strip_remote_error(failure);
    error = failure->message;
    g_free(remote);
  }
  return VariantPtr(reply);
}

}  // namespace marvot::shells::bus
