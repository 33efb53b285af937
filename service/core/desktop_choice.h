#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The window manager's virtual desktops as data, and which of them a command line names.
namespace marvot {

struct Desktops {
  long count = 1;                  // _NET_NUMBER_OF_DESKTOPS, 1 without a window manager
  long current = 0;                // _NET_CURRENT_DESKTOP, 0 without a window manager
  std::vector<std::string> names;  // _NET_DESKTOP_NAMES, possibly fewer than count
};

// The desktop the arguments name: one whose name, or whose name's last blank-separated
// word, equals an argument (the current desktop first, then the first argument's match in
// desktop order); the current desktop when no argument matches or there is none.
long chooseDesktop(const Desktops& desktops, const std::vector<std::string>& arguments);

// The entry shown on desktop number desktop: its number modulo entryCount (> 0).
size_t entryIndexFor(long desktop, size_t entryCount);

}  // namespace marvot
