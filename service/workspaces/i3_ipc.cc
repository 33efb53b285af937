/*
 * Frames and unframes i3-ipc messages on a Unix stream socket. connectTo() hands over a blocking
 * descriptor whose peer belongs to the same user; request() then sends a message and reads until
 * one comes that is not an event. Reads work against one absolute deadline, passed down through
 * receive() and readAll() to each poll, so many small pieces cannot stretch the wait. After a
 * failed read the stream may stand in the middle of a message, so the connection is of no further
 * use.
 */
#include "service/workspaces/i3_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "service/workspaces/socket_io.h"

namespace marvot::ipc {
namespace {

constexpr char kMagic[] = "i3-ipc";
// Leaves out the literal's closing NUL, which is not sent: 6 bytes of magic and 8 of length and
// type make a 14-byte header.
constexpr size_t kMagicLength = sizeof kMagic - 1;
constexpr size_t kHeaderLength = kMagicLength + 8;
// A workspace list, or an event with the workspace's windows in it, is far smaller: a
// session of hundreds of windows stays under a tenth of this.
constexpr std::uint32_t kMaxPayload = 4u << 20;

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until fd is ready for events by deadlineMs; false with a message otherwise.
bool waitFor(int fd, short events, long long deadlineMs, std::string& error) {
  for (;;) {
    // Worked out anew in each round, so a poll broken off by a signal does not restart the full
    // wait.
    const long long left = deadlineMs - nowMs();
    if (left <= 0) {
      error = "the IPC peer did not answer in time";
      return false;
    }
    pollfd ready = {fd, events, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      error = std::strerror(errno);
      return false;
    }
    // Also reached when the peer hung up; the recv() that follows tells that case apart.
    if (polled > 0) return true;
  }
}

bool readAll(int fd, char* data, size_t length, long long deadlineMs, std::string& error) {
  while (length > 0) {
    if (!waitFor(fd, POLLIN, deadlineMs, error)) return false;
    const ssize_t got = recv(fd, data, length, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      error = got == 0 ? "the IPC connection was closed" : std::strerror(errno);
      return false;
    }
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

long long exchangeDeadline() { return nowMs() + kExchangeMs; }

std::string encode(std::uint32_t type, const std::string& payload) {
  // A payload of 10 bytes with type 2 gives 24 bytes: the magic, the number 10, the number 2, then
  // the payload.
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  std::string message(kMagic, kMagicLength);
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  return message + payload;
}

common::UniqueFd connectTo(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, as one zero byte must be left to end it.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "no usable IPC socket path \"" + path + "\"";
    return common::UniqueFd();
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // Connected without blocking, so a peer whose queue of connections is full is given up
  // at once; every later wait has a deadline of its own.
  common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    error = "cannot connect to the IPC socket " + path + ": " + std::strerror(errno);
    return common::UniqueFd();
  }
  if (!workspaces::peerIsOwnUser(fd.get(), error)) {
    error = path + ": " + error;
    return common::UniqueFd();
  }
  return fd;
}

bool send(int fd, std::uint32_t type, const std::string& payload, std::string& error) {
  const std::string message = encode(type, payload);
  size_t sent = 0;
  while (sent < message.size()) {
    // The :: picks the socket call over the function it stands in. MSG_NOSIGNAL turns a closed
    // peer into an error here, where SIGPIPE would by default end the process.
    const ssize_t wrote = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = std::string("cannot write to the IPC socket: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

bool receive(int fd, Message& message, std::string& error, long long deadlineMs) {
  char header[kHeaderLength];
  if (!readAll(fd, header, sizeof header, deadlineMs, error)) return false;
  if (std::memcmp(header, kMagic, kMagicLength) != 0) {
    error = "the IPC peer sent no i3-ipc message";
    return false;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, header + kMagicLength, 4);
  std::memcpy(&message.type, header + kMagicLength + 4, 4);
  // Checked before the buffer is made, so a garbage length cannot ask for up to 4 GiB.
  if (length > kMaxPayload) {
    error = "the IPC peer sent an oversized message";
    return false;
  }
  message.payload.assign(length, '\0');
  return length == 0 || readAll(fd, message.payload.data(), length, deadlineMs, error);
}

bool request(int fd, std::uint32_t type, const std::string& payload, std::string& reply,
             std::string& error) {
  // Taken before sending and shared by all the messages read below, so a steady flow of events
  // cannot keep the loop going beyond it.
  const long long deadline = exchangeDeadline();
  if (!send(fd, type, payload, error)) return false;
  Message message;
  // Events read here are dropped, so a connection whose events matter should not be used for
  // requests.
  do {
    if (!receive(fd, message, error, deadline)) return false;
  } while (message.type & kEventBit);
  if (message.type != type) {
    error = "the IPC peer answered another request";
    return false;
  }
  reply = std::move(message.payload);
  return true;
}

}  // namespace marvot::ipc
