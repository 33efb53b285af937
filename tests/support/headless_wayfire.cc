#include "tests/support/headless_wayfire.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/unique_fd.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;
// Every program the test runs in the session, and every IPC reply, ends within this.
constexpr char kCallSeconds[] = "10";
constexpr int kReplyMs = 10000;

// vswitch's slide is off, so a switch is one frame; the IPC plugins give the socket.
std::string configFile(int columns, int rows) {
  return "[core]\nplugins = ipc ipc-rules vswitch\nvwidth = " + std::to_string(columns) +
         "\nvheight = " + std::to_string(rows) + "\nxwayland = false\n\n[vswitch]\nduration = 0\n";
}

std::string waylandSocket(const std::string& runtime) {
  for (const std::string& name : folderEntries(runtime))
    if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) return name;
  return "";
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
  const std::string message = std::string(reinterpret_cast<const char*>(&length), 4) + json;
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

HeadlessWayfire::HeadlessWayfire(int outputs, int columns, int rows)
    : uid_(claimTestUid()), programs_(dir_.path(), uid_) {
  claimSharedSocketFolders();
  chmod(dir_.path().c_str(), 0755);
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  makeUserFolder(runtime_, 0700, uid_);
  makeUserFolder(home_, 0755, uid_);
  writeFile(dir_ / "wayfire.ini", configFile(columns, rows));
  chmod((dir_ / "wayfire.ini").c_str(), 0644);
  // In the user's own folder rather than wayfire's default in the shared /tmp.
  ipcSocket_ = runtime_ + "/wayfire.socket";
  Launch launch;
  launch.argv =
      asUser({"wayfire", "-c", dir_ / "wayfire.ini"},
             {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
              "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs), "_WAYFIRE_SOCKET=" + ipcSocket_});
  launch.errPath = dir_ / "wayfire.log";
  wayfire_ = std::make_unique<Child>(launch);
  const bool up = waitUntilByClock(kStartMs, [&] {
    waylandDisplay_ = waylandSocket(runtime_);
    return !waylandDisplay_.empty() && exists(ipcSocket_) &&
           !capture(*this, "HEADLESS-" + std::to_string(outputs)).pixels.empty();
  });
  if (!up) {
    endUserProcesses(uid_);
    releaseTestUid(uid_);
    throw std::runtime_error("headless wayfire did not start: " + readFile(dir_ / "wayfire.log"));
  }
}

HeadlessWayfire::~HeadlessWayfire() {
  if (wayfire_ && wayfire_->running()) {
    ::kill(wayfire_->pid(), SIGTERM);
    wayfire_->waitForExit(5000);
  }
  wayfire_.reset();
  endUserProcesses(uid_);
  releaseTestUid(uid_);
}

std::vector<std::string> HeadlessWayfire::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                                    "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8",
                                    "WAYFIRE_SOCKET=" + ipcSocket_};
  if (!waylandDisplay_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> HeadlessWayfire::asUser(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& extra) const {
  return asUserReaching(uid_, programs_, environment(extra), argv);
}

common::Captured HeadlessWayfire::run(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extra) const {
  std::vector<std::string> bounded = {"timeout", "-s", "KILL", kCallSeconds};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  return common::captureProgram(asUser(bounded, extra));
}

std::string HeadlessWayfire::request(const std::string& method, const std::string& data) const {
  return askOnce(ipcSocket_, R"({"method":")" + method + R"(","data":)" + data + "}");
}

bool HeadlessWayfire::showWorkspace(const std::string& output, int x, int y) const {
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
