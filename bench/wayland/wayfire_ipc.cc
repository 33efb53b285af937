/*
 * Exchanges length-prefixed JSON with the compositor and picks output fields out of the replies.
 * Requests and events share one connection, so a request reads past events until its reply comes.
 * Parsing works on JSON text: each array element is cut out as a string, then searched by key.
 */
#include "wayfire_ipc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json_scan.h"

namespace wayfire_ipc {
namespace {

// Gives -1 when the member's text is empty, but 0 when the text does not start with a number, as
// strtol does.
long number(const std::string& object, const char* key) {
  const std::string text = json_scan::member(object, key);
  return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

bool connect(Connection& connection) {
  return local_socket::connectNamedBy("WAYFIRE_SOCKET", connection);
}

std::string message(const std::string& method, const std::string& data) {
  // Both strings are pasted in unescaped, so data must already be valid JSON. Method "a" with data
  // "{}" makes 24 bytes; the length says 24, not counting its own 4.
  const std::string json = R"({"method":")" + method + R"(","data":)" + data + "}";
  const auto length = static_cast<std::uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + json;
}

bool send(const Connection& connection, const std::string& method, const std::string& data) {
  return sendRaw(connection, message(method, data));
}

bool sendRaw(const Connection& connection, const std::string& messages) {
  return local_socket::writeAll(connection.fd, messages.data(), messages.size());
}

bool receive(const Connection& connection, std::string& json) {
  std::uint32_t length = 0;
  if (!local_socket::readAll(connection.fd, reinterpret_cast<char*>(&length), sizeof length))
    return false;
  json.assign(length, '\0');
  return local_socket::readAll(connection.fd, json.data(), length);
}

bool request(const Connection& connection, const std::string& method, const std::string& data,
             std::string& reply) {
  if (!send(connection, method, data)) return false;
  // A message with a non-empty "event" member is dropped. On failure, reply may still hold such an
  // event.
  do {
    if (!receive(connection, reply)) return false;
  } while (!json_scan::member(reply, "event").empty());
  return true;
}

Output parseOutput(const std::string& object) {
  Output output;
  output.name = json_scan::unquote(json_scan::member(object, "name"));
  output.id = number(object, "id");
  // The position sits in a nested object. With x 2, y 1 and grid_width 3, numberOf gives 1 * 3 + 2
  // + 1 = 6.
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
