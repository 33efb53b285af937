/*
 * Connects to a Unix stream socket named by an environment variable and moves whole buffers over
 * it, looping because one send or read may handle only part of the bytes.
 */
#include "local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace local_socket {

Connection::~Connection() {
  if (fd >= 0) ::close(fd);
}

bool connectNamedBy(const char* variable, Connection& connection) {
  const char* path = std::getenv(variable);
  sockaddr_un address{};
  // The >= keeps room for the terminating zero strcpy writes: with Linux's 108-byte sun_path, 107
  // characters still fit.
  if (!path || std::strlen(path) >= sizeof address.sun_path) {
    std::fprintf(stderr, "%s names no usable socket\n", variable);
    return false;
  }
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  connection.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection.fd < 0 ||
      ::connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot connect to %s: %s\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // A signal that interrupts the call has moved no bytes, so it is simply repeated.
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
    // Zero is the peer's orderly close, here before all size bytes came.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace local_socket
