#include "service/x11/desktops.h"

#include <X11/Xatom.h>
#include <time.h>

#include <algorithm>
#include <mutex>

#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/workspaces/sway_source.h"
#include "service/x11/x_properties.h"

namespace marvot {
namespace {

std::vector<std::string> splitNames(const std::string& packed) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < packed.size()) {
    size_t end = packed.find('\0', start);
    if (end == std::string::npos) end = packed.size();
    names.push_back(packed.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// An IPC peer that failed is passed over this long, so one that hangs costs an exchange's
// time once a minute rather than at every look; the message comes as often.
constexpr long long kPassOverMs = 60000;

struct FailedPeer {
  std::string socket;
  long long untilMs = 0;
};
// The watcher's desktop follower looks from a thread of its own: one look at a time, so
// that a peer that hangs is waited for, passed over and named once, not once per thread.
std::mutex peerMutex;
FailedPeer failedPeer;
ReportLimiter peerSaid;

// i3 publishes to EWMH only the workspaces that exist, so a position there is no
// workspace number; its IPC, whose socket it names on the root window, has the numbers.
// Any client may set that property: a peer that is not ours, or slow, or garbled, leaves
// the EWMH desktop in use, with one message.
bool readI3Workspaces(Display* display, workspaces::Visible& visible) {
  std::string socket;
  if (!readTextProperty(display, DefaultRootWindow(display), "I3_SOCKET_PATH",
                        XInternAtom(display, "UTF8_STRING", False), socket))
    return false;
  // Some writers count the terminating NUL in.
  socket = socket.substr(0, socket.find('\0'));
  const std::lock_guard<std::mutex> lock(peerMutex);
  const long long now = monotonicMs();
  if (socket == failedPeer.socket && now < failedPeer.untilMs) return false;
  std::string error;
  if (workspaces::queryVisible(socket, visible, error)) return true;
  failedPeer = {socket, now + kPassOverMs};
  reportOncePerMinute(peerSaid,
                      "cannot use i3's workspaces: " + error + "; the EWMH desktop is used",
                      time(nullptr));
  return false;
}

}  // namespace

// The root window always exists, so no error trap (and its two extra round trips) is needed.
long readCurrentDesktop(Display* display) {
  workspaces::Visible i3;
  if (readI3Workspaces(display, i3)) return i3.focused;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  long current = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_CURRENT_DESKTOP", False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items == 1)
    // Xlib hands 32-bit items over as longs.
    current = static_cast<long>(reinterpret_cast<unsigned long*>(data)[0] & 0xffffffffUL);
  if (data) XFree(data);
  return current;
}

Desktops readDesktops(Display* display) {
  Desktops desktops;
  const Window root = DefaultRootWindow(display);
  unsigned long value = 0;
  if (readLongProperty(display, root, "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL, value) && value > 0)
    desktops.count = static_cast<long>(value & 0xffffffffUL);
  if (readLongProperty(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, value))
    desktops.current = static_cast<long>(value & 0xffffffffUL);
  std::string packed;
  if (readTextProperty(display, root, "_NET_DESKTOP_NAMES",
                       XInternAtom(display, "UTF8_STRING", False), packed))
    desktops.names = splitNames(packed);
  workspaces::Visible i3;
  if (readI3Workspaces(display, i3)) {
    desktops.count = std::max(desktops.count, i3.count);
    desktops.current = i3.focused;
    desktops.names = i3.names;
  }
  return desktops;
}

}  // namespace marvot
