#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// Method calls to the desktop shells over the user's session bus (session_bus.h), each
// with its deadline, and with the shell's own reason when it refuses.
namespace marvot::shells::bus {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Calls method of interface on path at name with parameters (floating, taken over; null for
// none). The reply, or null with D-Bus's reason in error. unknownMethod, when given, tells
// whether the peer has no such method. mayStart lets the bus start a peer that is not
// running, as a settings store is started at its first use.
VariantPtr call(const std::string& name, const std::string& path, const std::string& interface,
                const std::string& method, GVariant* parameters, std::string& error,
                bool* unknownMethod = nullptr, bool mayStart = false);

}  // namespace marvot::shells::bus
