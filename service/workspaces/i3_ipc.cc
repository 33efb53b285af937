/*
 * Exchanges length-prefixed messages over a Unix stream socket. A caller gets a descriptor from
 * connectTo and hands it to request, which writes through send and then takes messages from
 * receive until one without the event bit arrives. send frames its bytes with encode, and receive
 * undoes that framing. Nothing is remembered between calls: the only state is the position in the
 * byte stream, so after a failure halfway through a message the next read would start inside it.
 */
#include "service/workspaces/i3_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace marvot::ipc {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// 6 bytes of magic without its terminating zero, 4 of length and 4 of type: 14 in all.
constexpr size_t kHeaderLength = kMagicLength + 8;
// A reply beyond this is no workspace list: the tree of a huge session is far smaller.
constexpr std::uint32_t kMaxPayload = 64u << 20;

// timeoutMs limits each wait for more bytes and starts afresh after every piece received. A stream
// may deliver a message in pieces, hence the loop until length is used up.
bool readAll(int fd, char* data, size_t length, int timeoutMs, std::string& error) {
  while (length > 0) {
    pollfd ready = {fd, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      error = polled == 0 ? "the IPC peer did not answer" : std::strerror(errno);
      return false;
    }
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

std::string encode(std::uint32_t type, const std::string& payload) {
  const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  std::string message(kMagic, kMagicLength);
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  return message + payload;
}

common::UniqueFd connectTo(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that the zeroed address still ends it with a zero
  // byte.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "no usable IPC socket path \"" + path + "\"";
    return common::UniqueFd();
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot connect to the IPC socket " + path + ": " + std::strerror(errno);
    return common::UniqueFd();
  }
  return fd;
}

bool send(int fd, std::uint32_t type, const std::string& payload, std::string& error) {
  const std::string message = encode(type, payload);
  size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE; otherwise SIGPIPE would by
    // default end the whole process.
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

bool receive(int fd, Message& message, std::string& error, int timeoutMs) {
  char header[kHeaderLength];
  if (!readAll(fd, header, sizeof header, timeoutMs, error)) return false;
  if (std::memcmp(header, kMagic, kMagicLength) != 0) {
    error = "the IPC peer sent no i3-ipc message";
    return false;
  }
  std::uint32_t length = 0;
  std::memcpy(&length, header + kMagicLength, 4);
  std::memcpy(&message.type, header + kMagicLength + 4, 4);
  // Checked before the payload is allocated, as a garbled length could ask for nearly 4 GiB.
  if (length > kMaxPayload) {
    error = "the IPC peer sent an oversized message";
    return false;
  }
  message.payload.assign(length, '\0');
  return length == 0 || readAll(fd, message.payload.data(), length, timeoutMs, error);
}

bool request(int fd, std::uint32_t type, const std::string& payload, std::string& reply,
             std::string& error) {
  if (!send(fd, type, payload, error)) return false;
  Message message;
  // On a subscribed connection events may arrive ahead of the reply. Those met here are dropped,
  // so the caller doesn't learn of them.
  do {
    if (!receive(fd, message, error)) return false;
  } while (message.type & kEventBit);
  if (message.type != type) {
    error = "the IPC peer answered another request";
    return false;
  }
  reply = std::move(message.payload);
  return true;
}

}  // namespace marvot::ipc
