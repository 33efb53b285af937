#pragma once

#include <gio/gio.h>

#include <string>

// The session bus the drivers reach the shells on.
namespace marvot::shells {

// How long any call to a shell may take: a shell that hangs must not stop the watcher.
constexpr int kCallTimeoutMs = 1000;

// True when name has an owner on the session bus now. False, without starting a bus,
// when the session has none (no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus).
bool nameOwned(const std::string& name);

// The shared session connection, a reference of the caller's; null, without starting a
// bus, when the session has none.
GDBusConnection* sessionConnection();

}  // namespace marvot::shells
