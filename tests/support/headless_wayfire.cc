/*
 * Starts wayfire in the shared session and drives it over its IPC socket. The constructor writes
 * the configuration, puts the socket's path in the session's environment and returns only once the
 * socket exists and grim can picture the last output. From then on request() opens a connection of
 * its own for each call, so nothing carries over between requests, and showWorkspace() makes two
 * of them: one to find the output's id, one to switch it. capture() runs grim in the session
 * instead of using the socket.
 */
#include "tests/support/headless_wayfire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Every IPC reply comes within this, or wayfire is taken for hung.
constexpr int kReplyMs = 10000;

// vswitch's slide is off, so a switch is one frame; the IPC plugins give the socket.
std::string configFile(int columns, int rows) {
  return "[core]\nplugins = ipc ipc-rules vswitch\nvwidth = " + std::to_string(columns) +
         "\nvheight = " + std::to_string(rows) + "\nxwayland = false\n\n[vswitch]\nduration = 0\n";
}

// Waits for fd to have data, for what is left of the reply's time.
bool readSome(int fd, char* into, size_t size, size_t& got) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, kReplyMs) <= 0) return false;
  const ssize_t n = ::read(fd, into, size);
  if (n <= 0) return false;
  got = static_cast<size_t>(n);
  return true;
}

// A stream socket may deliver a message in pieces, so this reads until size bytes are in: a
// 10-byte reply arriving as 6 and 4 takes done from 0 to 6 to 10. End of stream, an error or a
// timeout gives false.
bool readExactly(int fd, std::string& into, size_t size) {
  into.assign(size, '\0');
  for (size_t done = 0; done < size;) {
    size_t got = 0;
    if (!readSome(fd, &into[done], size - done, got)) return false;
    done += got;
  }
  return true;
}

// wayfire's framing: a 32-bit length in the machine's order, then the JSON.
std::string askOnce(const std::string& socketPath, const std::string& json) {
  common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect to wayfire's IPC at " + socketPath);
  const auto length = static_cast<std::uint32_t>(json.size());
  // The length counts the JSON alone, not its own 4 bytes: "{}" is sent as 6 bytes with length 2.
  const std::string message = std::string(reinterpret_cast<const char*>(&length), 4) + json;
  // MSG_NOSIGNAL turns a wayfire that has gone away into the exception below; a SIGPIPE would end
  // the whole test process.
  if (::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(message.size()))
    throw std::runtime_error("cannot write to wayfire's IPC");
  std::string header, reply;
  std::uint32_t replyLength = 0;
  if (!readExactly(fd.get(), header, 4))
    throw std::runtime_error("wayfire's IPC did not answer " + json);
  std::memcpy(&replyLength, header.data(), 4);
  if (!readExactly(fd.get(), reply, replyLength))
    throw std::runtime_error("wayfire's IPC sent a short reply to " + json);
  return reply;
}

}  // namespace

HeadlessWayfire::HeadlessWayfire(int outputs, int columns, int rows) {
  const std::string config = session_.file("wayfire.ini");
  writeFile(config, configFile(columns, rows));
  // wayfire reads this as the throw-away user, who is not the file's owner.
  chmod(config.c_str(), 0644);
  // In the user's own folder rather than wayfire's default in the shared /tmp.
  ipcSocket_ = session_.runtime() + "/wayfire.socket";
  // Must come before start(), whose readiness check already runs grim with the session's words.
  session_.addSessionWord("WAYFIRE_SOCKET=" + ipcSocket_);
  session_.start("wayfire", {"wayfire", "-c", config}, outputs, {"_WAYFIRE_SOCKET=" + ipcSocket_},
                 [&] {
                   // The cheap test comes first, so grim is not run until the socket is there.
                   // With outputs = 2 the picture asked for is HEADLESS-2's.
                   return exists(ipcSocket_) &&
                          !capture(*this, "HEADLESS-" + std::to_string(outputs)).pixels.empty();
                 });
}

// data is pasted in as it stands, so it must itself be valid JSON; method is not escaped either.
std::string HeadlessWayfire::request(const std::string& method, const std::string& data) const {
  return askOnce(ipcSocket_, R"({"method":")" + method + R"(","data":)" + data + "}");
}

bool HeadlessWayfire::showWorkspace(const std::string& output, int x, int y) const {
  // With exceptions off, a malformed reply parses to a discarded value, which fails the is_array()
  // test; request() itself can still throw.
  const nlohmann::json outputs =
      nlohmann::json::parse(request("window-rules/list-outputs"), nullptr, false);
  if (!outputs.is_array()) return false;
  for (const nlohmann::json& each : outputs) {
    if (!each.is_object() || each.value("name", "") != output) continue;
    const nlohmann::json data = {{"x", x}, {"y", y}, {"output-id", each.value("id", -1)}};
    const nlohmann::json reply =
        nlohmann::json::parse(request("vswitch/set-workspace", data.dump()), nullptr, false);
    return reply.is_object() && reply.value("result", "") == "ok";
  }
  return false;
}

Screenshot capture(const HeadlessWayfire& wayfire, const std::string& output) {
  const common::Captured result = wayfire.run({"grim", "-o", output, "-t", "ppm", "-"});
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

}  // namespace testsupport
