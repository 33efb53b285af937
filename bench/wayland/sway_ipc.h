#pragma once

#include <cstdint>
#include <string>

#include "local_socket.h"

// sway's IPC (the i3 protocol): a local socket carrying "i3-ipc", a 32-bit length, a
// 32-bit type and a JSON payload, in the machine's byte order.
namespace sway_ipc {

constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetWorkspaces = 1;
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kEventBit = 0x80000000u;
constexpr uint32_t kWorkspaceEvent = kEventBit | 0;

using Connection = local_socket::Connection;

// Connects to the socket SWAYSOCK names; false with a message on stderr otherwise.
bool connect(Connection& connection);

bool send(const Connection& connection, uint32_t type, const std::string& payload);

struct Message {
  uint32_t type = 0;
  std::string payload;
};

// Reads one whole message (reply or event); false when the socket closed or failed.
bool receive(const Connection& connection, Message& message);

// Sends a request and reads messages until its reply (events before it are dropped).
bool request(const Connection& connection, uint32_t type, const std::string& payload,
             std::string& reply);

}  // namespace sway_ipc
