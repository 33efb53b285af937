#pragma once

#include <cstdint>
#include <string>

#include "common/unique_fd.h"

// The IPC of i3 and of compositors that copy it (sway): messages over a Unix socket, each
// the magic "i3-ipc", a 32-bit payload length and type in the host's byte order, then the
// JSON payload.
namespace marvot::ipc {

enum MessageType : std::uint32_t {
  kGetWorkspaces = 1,
  kSubscribe = 2,
  kGetOutputs = 3,
};

// Replies carry the request's type; events have the high bit set.
constexpr std::uint32_t kEventBit = 0x80000000u;

// How long a reply may take before the peer is taken for hung.
constexpr int kReplyTimeoutMs = 2000;

struct Message {
  std::uint32_t type = 0;
  std::string payload;
};

// The header and payload of one message, as sent on the socket.
std::string encode(std::uint32_t type, const std::string& payload);

// Connects to the IPC socket at path (close-on-exec); invalid with a message on failure.
common::UniqueFd connectTo(const std::string& path, std::string& error);

// Sends one message whole.
bool send(int fd, std::uint32_t type, const std::string& payload, std::string& error);

// Reads one whole message, waiting at most timeoutMs for each part; false when the peer
// closed, sent garbage or went quiet.
bool receive(int fd, Message& message, std::string& error, int timeoutMs = kReplyTimeoutMs);

// Sends a request and returns the payload of its reply, events met on the way skipped.
bool request(int fd, std::uint32_t type, const std::string& payload, std::string& reply,
             std::string& error);

}  // namespace marvot::ipc
