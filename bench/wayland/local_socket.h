#pragma once

#include <cstddef>

// The local stream sockets the compositors' IPCs listen on: connecting to the one an
// environment variable names, and whole reads and writes over it.
namespace local_socket {

// A connected socket (its descriptor, -1 when the connection failed); closes on scope exit.
struct Connection {
  int fd = -1;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
};

// Connects to the socket the environment variable names; false with a message on stderr
// otherwise.
bool connectNamedBy(const char* variable, Connection& connection);

// The whole of size bytes, or false when the socket closed or failed (a closed peer never
// raises SIGPIPE).
bool writeAll(int fd, const char* data, size_t size);
bool readAll(int fd, char* data, size_t size);

}  // namespace local_socket
