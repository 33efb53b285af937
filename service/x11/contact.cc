/*
 * Passes one line of text from the launcher to the watcher and one word back. handOver sends the
 * handover and blocks for the answer; on the other side receiveHandover reads and parses the line,
 * and acknowledgeHandover then releases the launcher. Whatever breaks the exchange, such as a
 * closed socket or a malformed line, comes out as false.
 */
#include "service/x11/contact.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <sstream>

#include "service/core/monotonic.h"

namespace marvot {
namespace {

// A line is far shorter than this.
constexpr size_t kMaxLine = 256;

// Never SIGPIPE: a watcher that is gone is an answer, not a reason to end.
bool sendAll(int socket, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to a line feed; false on the end, an error or the deadline (-1: none).
bool readLine(int socket, long long deadlineMs, std::string& line) {
  line.clear();
  // 255 characters and a line feed still pass; 256 without one are refused.
  while (line.size() < kMaxLine) {
    if (deadlineMs >= 0) {
      // The deadline covers the whole line, not each byte.
      const long long left = deadlineMs - monotonicMs();
      pollfd readable = {socket, POLLIN, 0};
      if (left <= 0) return false;
      if (poll(&readable, 1, static_cast<int>(left)) == 0) return false;
    }
    char c = 0;
    // One byte at a time, so nothing after the line feed is taken from the socket.
    const ssize_t n = recv(socket, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace

// Seven numbers in the order parseHandover reads them, without the line feed; a default Handover
// gives "-1 -1 0 0 0 0 0".
std::string handoverLine(const Handover& h) {
  return std::to_string(h.desktop) + " " + std::to_string(h.seenCurrent) + " " +
         std::to_string(h.pixmap) + " " + std::to_string(h.tag) + " " + std::to_string(h.pid) +
         " " + std::to_string(h.serial) + " " + std::to_string(h.keyDigest);
}

bool parseHandover(const std::string& line, Handover& handover) {
  std::istringstream in(line);
  Handover h;
  if (!(in >> h.desktop >> h.seenCurrent >> h.pixmap >> h.tag >> h.pid >> h.serial >> h.keyDigest))
    return false;
  // An eighth word makes the line invalid. The result is copied out only after this check, so a
  // refused line leaves handover unchanged.
  std::string rest;
  if (in >> rest) return false;
  handover = h;
  return true;
}

bool handOver(int socket, const Handover& handover) {
  std::string answer;
  // Without a deadline the wait ends with the answer or when the watcher's end of the socket
  // closes, which readLine sees as the end of the stream.
  return sendAll(socket, handoverLine(handover) + "\n") && readLine(socket, -1, answer) &&
         answer == "taken";
}

bool receiveHandover(int socket, int timeoutMs, Handover& handover) {
  std::string line;
  return readLine(socket, monotonicMs() + timeoutMs, line) && parseHandover(line, handover);
}

// The result of sending is ignored: a launcher that is already gone needs no release.
void acknowledgeHandover(int socket) { sendAll(socket, "taken\n"); }

}  // namespace marvot
