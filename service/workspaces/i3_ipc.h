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

// How long one exchange (a request and its reply, events met on the way included, or one
// event) may take in all before the peer is taken for hung.
constexpr int kExchangeMs = 2000;

struct Message {
  std::uint32_t type = 0;
  std::string payload;
};

// The header and payload of one message, as sent on the socket.
std::string encode(std::uint32_t type, const std::string& payload);

// Connects to the IPC socket at path (close-on-exec) when a process of our
// own user listens on it; invalid with a message otherwise. Whoever may set the path (any
// X client may set I3_SOCKET_PATH) must not get to answer for the window manager.
common::UniqueFd connectTo(const std::string& path, std::string& error);

// kExchangeMs from now on the monotonic clock, in milliseconds.
long long exchangeDeadline();

// Sends one message whole.
bool send(int fd, std::uint32_t type, const std::string& payload, std::string& error);

// Reads one whole message by deadlineMs (see exchangeDeadline); false when the peer closed,
// sent garbage or an oversized message, or was too slow.
bool receive(int fd, Message& message, std::string& error, long long deadlineMs);

// Sends a request and returns the payload of its reply, events met on the way skipped,
// all within kExchangeMs.
bool request(int fd, std::uint32_t type, const std::string& payload, std::string& reply,
             std::string& error);

}  // namespace marvot::ipc
