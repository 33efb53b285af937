#pragma once

#include <string>

// Byte streams on the compositors' Unix sockets, every wait bounded by a deadline so that
// a peer that stops answering halfway cannot hold the watcher.
namespace marvot::workspaces {

// How long one whole reply may take before the peer is taken for hung.
constexpr int kSocketReplyTimeoutMs = 2000;

// Exactly length bytes into data, within timeoutMs in all; false with a message when the
// peer closed, failed or took longer.
bool readExactly(int fd, char* data, size_t length, int timeoutMs, std::string& error);

// Everything up to the peer's end of the stream, at most maxLength bytes, within
// timeoutMs in all.
bool readToEnd(int fd, std::string& data, size_t maxLength, int timeoutMs, std::string& error);

// What is pending now, appended to buffer without waiting; false once the peer closed.
bool readPending(int fd, std::string& buffer);

// True when the process at the other end of the Unix socket fd runs as this process's
// user, as a compositor of this session does; false with a message otherwise.
bool peerIsOwnUser(int fd, std::string& error);

// Writes data whole; false with a message when the peer went.
bool writeWhole(int fd, const std::string& data, std::string& error);

}  // namespace marvot::workspaces
