/*
 * Moves bytes over the sockets on which compositors answer, for the sources that speak their
 * protocols. The two bounded readers fix one deadline at the start and alternate awaitReadable
 * with a recv that does not block, so a slow peer cannot gain time by sending in small pieces.
 * readPending takes only what has already arrived, which suits event streams, and peerIsOwnUser
 * checks who serves a socket.
 */
#include "service/workspaces/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marvot::workspaces {
namespace {

// Monotonic, so that setting the system's clock neither stretches nor cuts a running deadline.
long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Waits until fd is readable before deadline; false with a message when it is not.
bool awaitReadable(int fd, long long deadline, std::string& error) {
  for (;;) {
    // Worked out anew in each round, so a signal that interrupts poll does not restart the wait.
    const long long left = deadline - nowMs();
    pollfd ready = {fd, POLLIN, 0};
    // Past the deadline this still polls once with 0, so bytes that have already arrived are
    // accepted.
    const int polled = poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
    if (polled < 0 && errno == EINTR) continue;
    // A hangup or socket error counts as readable too; the caller's recv then tells which it was.
    if (polled > 0) return true;
    error = polled == 0 ? "the compositor's socket did not answer in time" : std::strerror(errno);
    return false;
  }
}

}  // namespace

bool readExactly(int fd, char* data, size_t length, int timeoutMs, std::string& error) {
  const long long deadline = nowMs() + timeoutMs;
  // A length of 0 succeeds at once, without touching the socket.
  while (length > 0) {
    if (!awaitReadable(fd, deadline, error)) return false;
    const ssize_t got = recv(fd, data, length, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      error = got == 0 ? "the compositor closed its socket" : std::strerror(errno);
      return false;
    }
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool readToEnd(int fd, std::string& data, size_t maxLength, int timeoutMs, std::string& error) {
  const long long deadline = nowMs() + timeoutMs;
  data.clear();
  char chunk[4096];
  for (;;) {
    if (!awaitReadable(fd, deadline, error)) return false;
    const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    data.append(chunk, static_cast<size_t>(got));
    // Checked after appending, so exactly maxLength bytes pass, and a refused reply leaves up to
    // one chunk more than that in data.
    if (data.size() > maxLength) {
      error = "the compositor sent an oversized reply";
      return false;
    }
  }
}

bool readPending(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      buffer.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Only an empty queue means the peer is still there. Bytes that came before a close are
    // already in buffer, so a caller can use them even on false.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool peerIsOwnUser(int fd, std::string& error) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    error = std::string("cannot learn who serves the compositor's socket: ") + std::strerror(errno);
    return false;
  }
  if (peer.uid == getuid()) return true;
  error =
      "the compositor's socket is served by another user (uid " + std::to_string(peer.uid) + ")";
  return false;
}

bool writeWhole(int fd, const std::string& data, std::string& error) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE here instead of a SIGPIPE that would end the
    // process.
    const ssize_t wrote = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = std::string("cannot write to the compositor's socket: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace marvot::workspaces
