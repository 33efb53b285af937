#include "wayfire_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json_scan.h"

namespace wayfire_ipc {
namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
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
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

long number(const std::string& object, const char* key) {
  const std::string text = json_scan::member(object, key);
  return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

Connection::~Connection() {
  if (fd >= 0) ::close(fd);
}

bool connect(Connection& connection) {
  const char* path = std::getenv("WAYFIRE_SOCKET");
  sockaddr_un address{};
  if (!path || std::strlen(path) >= sizeof address.sun_path) {
    std::fprintf(stderr, "WAYFIRE_SOCKET names no usable socket\n");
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

std::string message(const std::string& method, const std::string& data) {
  const std::string json = R"({"method":")" + method + R"(","data":)" + data + "}";
  const auto length = static_cast<std::uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + json;
}

bool send(const Connection& connection, const std::string& method, const std::string& data) {
  return sendRaw(connection, message(method, data));
}

bool sendRaw(const Connection& connection, const std::string& messages) {
  return writeAll(connection.fd, messages.data(), messages.size());
}

bool receive(const Connection& connection, std::string& json) {
  std::uint32_t length = 0;
  if (!readAll(connection.fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
  json.assign(length, '\0');
  return readAll(connection.fd, json.data(), length);
}

bool request(const Connection& connection, const std::string& method, const std::string& data,
             std::string& reply) {
  if (!send(connection, method, data)) return false;
  do {
    if (!receive(connection, reply)) return false;
  } while (!json_scan::member(reply, "event").empty());
  return true;
}

Output parseOutput(const std::string& object) {
  Output output;
  output.name = json_scan::unquote(json_scan::member(object, "name"));
  output.id = number(object, "id");
  const std::string grid = json_scan::member(object, "workspace");
  output.x = number(grid, "x");
  output.y = number(grid, "y");
  output.columns = number(grid, "grid_width");
  return output;
}

std::vector<Output> parseOutputs(const std::string& json) {
  std::vector<Output> outputs;
  for (const std::string& object : json_scan::elements(json))
    outputs.push_back(parseOutput(object));
  return outputs;
}

}  // namespace wayfire_ipc
