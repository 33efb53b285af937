/*
 * Packs each message as magic, payload length, type and payload in one buffer, and reads messages
 * back in that layout. A request sends, then reads until a message without the event bit arrives,
 * so replies are paired with requests by order alone.
 */
#include "sway_ipc.h"

#include <cstring>

namespace sway_ipc {

namespace {

constexpr char kMagic[] = "i3-ipc";
// Leaves out the terminating zero: 6 bytes of magic, so the header is 14.
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = kMagicSize + 8;

}  // namespace

bool connect(Connection& connection) {
  return local_socket::connectNamedBy("SWAYSOCK", connection);
}

bool send(const Connection& connection, uint32_t type, const std::string& payload) {
  std::string message(kMagic, kMagicSize);
  const uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  return local_socket::writeAll(connection.fd, message.data(), message.size());
}

bool receive(const Connection& connection, Message& message) {
  char header[kHeaderSize];
  if (!local_socket::readAll(connection.fd, header, sizeof header) ||
      std::memcmp(header, kMagic, kMagicSize) != 0)
    return false;
  uint32_t fields[2];
  std::memcpy(fields, header + kMagicSize, sizeof fields);
  message.type = fields[1];
  message.payload.assign(fields[0], '\0');
  return local_socket::readAll(connection.fd, message.payload.data(), fields[0]);
}

bool request(const Connection& connection, uint32_t type, const std::string& payload,
             std::string& reply) {
  if (!send(connection, type, payload)) return false;
  Message message;
  // The reply's type is not compared with the request's; kWorkspaceEvent, for one, has the top bit
  // set and is skipped.
  do {
    if (!receive(connection, message)) return false;
  } while (message.type & kEventBit);
  reply = std::move(message.payload);
  return true;
}

}  // namespace sway_ipc
