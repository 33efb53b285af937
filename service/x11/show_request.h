#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

// `marvot` run while a watcher serves the display: it asks the watcher to show the
// desktop, rather than putting a picture of its own on the root behind the watcher's
// back. So a switch made meanwhile is answered by the one process that follows switches,
// and the pictures stay within the watcher's budget.
namespace marvot {

struct ShowRequest {
  Window requester = None;  // where the answer goes
  long desktop = -1;        // the desktop to show
  long seenCurrent = -1;    // the current desktop as the asker saw it
};

// What the watcher says back.
struct ShowAnswer {
  bool shown = false;  // the desktop's own picture is on the root
  std::vector<std::string> messages;
};

// Marks owner, before it takes the watcher selection, as a watcher that answers requests.
void markAnswering(Display* display, Window owner);

// Asks the watcher that owns selection to show request.desktop and waits for its answer;
// false when no watcher answered (there is none, one of an earlier version that does
// not answer, or it ended or did not answer within timeoutMs).
bool askWatcher(Display* display, Atom selection, long desktop, long seenCurrent, int timeoutMs,
                ShowAnswer& answer);

// The request event carries, for the watcher; false for any other event.
bool readShowRequest(Display* display, const XEvent& event, ShowRequest& request);

// Gives the asker its answer; nothing when it is gone.
void answerShowRequest(Display* display, const ShowRequest& request, const ShowAnswer& answer);

}  // namespace marvot
