#pragma once

#include <X11/Xlib.h>

#include <string>

#include "common/unique_fd.h"
#include "service/x11/held_pixmap.h"

// Between `marvot` and the watcher it starts: a socket pair, so that the watcher connects
// to the X server while the launcher renders, takes over the picture the launcher put on
// the root (which then counts against its budget like any other), and the launcher ends
// only once the watcher holds a connection of its own. A server whose last client leaves
// resets and frees every picture; with the launcher waiting, that cannot fall between the
// two.
namespace marvot {

// What the launcher showed: the desktop it rendered, the desktop that was current when
// it looked, and the picture on the root (pixmap None when it showed nothing) with the
// digest of its cache key, which tells whether it is still what that desktop shows.
struct Handover {
  long desktop = -1;
  long seenCurrent = -1;
  Pixmap pixmap = None;
  Window tag = None;
  unsigned long pid = 0, serial = 0;
  unsigned long long keyDigest = 0;
};

// The handover as one line of text, and back; false for a line that is not one.
std::string handoverLine(const Handover& handover);
bool parseHandover(const std::string& line, Handover& handover);

// The launcher's side. Sends the handover and waits until the watcher has taken it in;
// false when the watcher ended first (it found another watcher, or failed).
bool handOver(int socket, const Handover& handover);

// The watcher's side. Waits at most timeoutMs for the launcher's handover; false when
// the launcher ended or sent nothing usable.
bool receiveHandover(int socket, int timeoutMs, Handover& handover);
// Tells the launcher it may end.
void acknowledgeHandover(int socket);

}  // namespace marvot
