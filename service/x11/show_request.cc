/*
 * Carries a show request from one X client to another and brings the answer back. The asker
 * creates a tiny window, sends its id to the watcher's window in a client message, and waits for a
 * property to appear on its own window. The watcher decodes the message and writes that property
 * as text. It must have marked its window as answering beforehand, since the asker gives up at
 * once without the mark.
 */
#include "service/x11/show_request.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <time.h>

#include <algorithm>

#include "service/core/monotonic.h"
#include "service/x11/x_errors.h"

namespace marvot {
namespace {

constexpr char kRequestType[] = "_MARVOT_SHOW";
constexpr char kAnswerProperty[] = "_MARVOT_SHOWN";
constexpr char kAnsweringProperty[] = "_MARVOT_ANSWERS";
// More would not help the asker, which prints them: the watcher says nothing longer.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// The first line is 1 or 0 and the messages follow, so shown with messages a and b becomes three
// lines: 1, a, b. A message with a line break in it comes back as two.
std::string answerText(const ShowAnswer& answer) {
  std::string text = answer.shown ? "1" : "0";
  for (const std::string& message : answer.messages) {
    // Stops at the first message that does not fit, counting its line break, so none is cut short.
    if (text.size() + message.size() + 1 > kMaxAnswerBytes) break;
    text += "\n" + message;
  }
  return text;
}

ShowAnswer parseAnswer(const std::string& text) {
  ShowAnswer answer;
  size_t start = 0;
  for (size_t line = 0;; ++line) {
    const size_t end = text.find('\n', start);
    const std::string part = text.substr(start, end == std::string::npos ? end : end - start);
    if (line == 0)
      answer.shown = part == "1";
    else
      answer.messages.push_back(part);
    if (end == std::string::npos) return answer;
    start = end + 1;
  }
}

// Reads and deletes the answer; false while there is none.
bool takeAnswer(Display* display, Window window, Atom property, ShowAnswer& answer) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 4-byte units: 65536 / 4 + 1 is 16385, or 65540 bytes, so the longest answer
  // is read whole. The server deletes the property only when nothing remains unread.
  const int status = XGetWindowProperty(display, window, property, 0, kMaxAnswerBytes / 4 + 1, True,
                                        XA_STRING, &type, &format, &items, &remaining, &data);
  const bool found = status == Success && type == XA_STRING && format == 8;
  if (found) answer = parseAnswer(std::string(reinterpret_cast<char*>(data), items));
  if (data) XFree(data);
  return found;
}

bool answers(Display* display, Window owner) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, owner, XInternAtom(display, kAnsweringProperty, False), 0, 1,
                         False, XA_CARDINAL, &type, &format, &items, &remaining, &data);
  if (data) XFree(data);
  return status == Success && type == XA_CARDINAL && items == 1;
}

// The watcher's window, watched so that its end is noticed; None when there is none, or
// when it would not answer.
Window watchOwner(Display* display, Atom selection) {
  // The owner may vanish between these calls; the X error that raises is trapped and counts as no
  // watcher.
  ErrorTrap trap(display);
  const Window owner = XGetSelectionOwner(display, selection);
  if (owner != None) XSelectInput(display, owner, StructureNotifyMask);
  const bool answering = owner != None && answers(display, owner);
  return trap.failed() || !answering ? None : owner;
}

}  // namespace

void markAnswering(Display* display, Window owner) {
  const long version = 1;
  XChangeProperty(display, owner, XInternAtom(display, kAnsweringProperty, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
}

bool askWatcher(Display* display, Atom selection, long desktop, long seenCurrent, int timeoutMs,
                ShowAnswer& answer) {
  const Window owner = watchOwner(display, selection);
  if (owner == None) return false;
  const Atom property = XInternAtom(display, kAnswerProperty, False);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window requester = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0,
                                         InputOnly, CopyFromParent, CWEventMask, &attributes);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = owner;
  event.xclient.message_type = XInternAtom(display, kRequestType, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(requester);
  event.xclient.data.l[1] = desktop;
  event.xclient.data.l[2] = seenCurrent;
  // With an empty mask the event goes to the client that created the window, whatever events it
  // selected.
  XSendEvent(display, owner, False, NoEventMask, &event);
  XFlush(display);
  const long long deadline = monotonicMs() + timeoutMs;
  bool answered = false, ended = false;
  while (!answered && !ended) {
    // Drains the queue before polling: events Xlib has already read no longer make the socket
    // readable.
    while (!answered && !ended && XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == PropertyNotify && event.xproperty.window == requester &&
          event.xproperty.atom == property && event.xproperty.state == PropertyNewValue)
        answered = takeAnswer(display, requester, property, answer);
      ended = event.type == DestroyNotify && event.xdestroywindow.window == owner;
    }
    const long long left = deadline - monotonicMs();
    if (answered || ended || left <= 0) break;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    // Waits in slices: a timeout of 2500 ms polls for at most 1000, 1000 and then about 500, with
    // the time left computed anew each round.
    poll(&connection, 1, static_cast<int>(std::min(left, 1000LL)));
  }
  XDestroyWindow(display, requester);
  XFlush(display);
  return answered;
}

bool readShowRequest(Display* display, const XEvent& event, ShowRequest& request) {
  if (event.type != ClientMessage || event.xclient.format != 32 ||
      event.xclient.message_type != XInternAtom(display, kRequestType, True))
    return false;
  request.requester = static_cast<Window>(event.xclient.data.l[0]);
  request.desktop = event.xclient.data.l[1];
  // The watcher compares this with the desktop current by then; if they differ, it shows the
  // current one instead of the one asked for.
  request.seenCurrent = event.xclient.data.l[2];
  return true;
}

void answerShowRequest(Display* display, const ShowRequest& request, const ShowAnswer& answer) {
  const std::string text = answerText(answer);
  ErrorTrap trap(display);
  XChangeProperty(display, request.requester, XInternAtom(display, kAnswerProperty, False),
                  XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  // A failure needs no handling: an asker that timed out has destroyed its window, so nobody is
  // left to tell.
  trap.failed();
}

}  // namespace marvot
