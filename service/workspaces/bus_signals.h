#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "service/workspaces/workspace_source.h"

// The session-bus side of the sources that follow a shell's workspaces over D-Bus
// (gnome_shell_source.cc, kwin_source.cc): a connection of the source's own, whose
// signals wake the watcher's poll through an eventfd.
namespace marvot::workspaces {

// What the connection's filter, on GDBus's own thread, shares with the watcher's thread.
struct BusSignals {
  GDBusConnection* connection = nullptr;
  int wakeup = -1;
  guint filter = 0;
  std::atomic<bool> changed{false}, ended{false};
  // Called on GDBus's thread for each incoming signal, so it only looks: kChanged for news
  // of the workspaces, kEnded when the source is over, kNone for anything else.
  std::function<News(GDBusMessage* message)> classify;

  BusSignals() = default;
  ~BusSignals();
  BusSignals(const BusSignals&) = delete;
  BusSignals& operator=(const BusSignals&) = delete;
};

// Connects bus to the session bus, with its wake-up and filter, and asks the bus for the
// signals the match rules name. False with the reason, what naming what is followed
// ("KWin's desktops").
bool openBusSignals(BusSignals& bus, const std::vector<std::string>& rules, const std::string& what,
                    std::string& error);

// Empties the wake-up and tells what came since the last time.
News takeNews(BusSignals& bus);

// A method call that neither starts a service nor waits more than a few seconds; null with
// "cannot: reason" in error when it fails, cannot saying what could not be done.
GVariant* callBus(GDBusConnection* connection, const char* name, const char* path,
                  const char* interface, const char* method, GVariant* parameters,
                  const GVariantType* replyType, const std::string& cannot, std::string& error);

// Whether message is the bus's own NameOwnerChanged signal; its name and new owner ("" when
// the name was let go) when it is.
bool nameOwnerChange(GDBusMessage* message, std::string& name, std::string& newOwner);

}  // namespace marvot::workspaces
