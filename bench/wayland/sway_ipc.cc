/*
 * Frames and unframes sway's messages over a blocking Unix socket. Nothing but the descriptor is
 * kept between calls, so a reply is matched to its request by order alone: after a bare send, the
 * caller must receive that reply before the next request.
 */
#include "sway_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sway_ipc {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr size_t kMagicSize = sizeof kMagic - 1;
// 14 bytes: the 6 letters of the magic without its final zero, then length and type.
constexpr size_t kHeaderSize = kMagicSize + 8;

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the other end closed, which fails even in the middle of a message.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Connection::~Connection() {
  if (fd >= 0) ::close(fd);
}

bool connect(Connection& connection) {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  // A path that fills sun_path exactly is refused too, leaving room for the zero strcpy adds.
  if (!path || std::strlen(path) >= sizeof address.sun_path) {
    std::fprintf(stderr, "SWAYSOCK names no usable socket\n");
    return false;
  }
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  // Stored before connecting, so the destructor closes the descriptor when the connection fails.
  connection.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection.fd < 0 ||
      ::connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot connect to %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool send(const Connection& connection, uint32_t type, const std::string& payload) {
  std::string message(kMagic, kMagicSize);
  const uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  return writeAll(connection.fd, message.data(), message.size());
}

bool receive(const Connection& connection, Message& message) {
  char header[kHeaderSize];
  if (!readAll(connection.fd, header, sizeof header) ||
      std::memcmp(header, kMagic, kMagicSize) != 0)
    return false;
  uint32_t fields[2];
  // Copied out because the bytes in header need not be aligned for a uint32_t.
  std::memcpy(fields, header + kMagicSize, sizeof fields);
  message.type = fields[1];
  // Sized first so that readAll can fill it in place; a length of 0 succeeds without reading.
  message.payload.assign(fields[0], '\0');
  return readAll(connection.fd, message.payload.data(), fields[0]);
}

bool request(const Connection& connection, uint32_t type, const std::string& payload,
             std::string& reply) {
  if (!send(connection, type, payload)) return false;
  Message message;
  // Events have the top bit of the type set, so the first message without it is taken as the
  // reply.
  do {
    if (!receive(connection, message)) return false;
  } while (message.type & kEventBit);
  reply = std::move(message.payload);
  return true;
}

}  // namespace sway_ipc
