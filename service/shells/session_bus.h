#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// Calls to the desktop shells over the user's session bus, each with a deadline, so that a
// shell that hangs cannot hang the watcher.
namespace marvot::shells::bus {

// The longest one call to a shell may take.
constexpr int kCallMs = 5000;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// True when name has an owner on the session bus now.
bool hasOwner(const std::string& name);

// Calls method of interface on path at name with parameters (floating, taken over; null for
// none). The reply, or null with D-Bus's reason in error. unknownMethod, when given, tells
// whether the peer has no such method.
VariantPtr call(const std::string& name, const std::string& path, const std::string& interface,
                const std::string& method, GVariant* parameters, std::string& error,
                bool* unknownMethod = nullptr);

}  // namespace marvot::shells::bus
