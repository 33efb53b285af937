/*
 * Lets a starter and one long-lived watcher meet through two files, and carries lines of text
 * between them. The watcher must call takeWatcherLock before listenForStarters, since the latter
 * unlinks whatever lies at the socket's path. A starter calls connectToWatcher, sends its request
 * with writeAll and reads the answer with readLine. Both sides build their paths with runtimePath,
 * so they meet only when they see the same runtime directory and display name.
 */
#include "service/wayland/contact.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "service/core/monotonic.h"
#include "service/core/report.h"

namespace marvot::wayland {
namespace {

constexpr size_t kMaxLine = 4096;

bool socketAddress(sockaddr_un& address) {
  const std::string path = runtimePath("socket");
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: the zero byte left after it ends the string for unlink
  // and the error message.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::string runtimePath(const std::string& suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!runtime || !*runtime) return "";
  // An unset or empty WAYLAND_DISPLAY counts as "wayland-0", libwayland's own default, so the
  // suffix "lock" gives marvot-wayland-0.lock.
  std::string name = display && *display ? display : "wayland-0";
  std::replace(name.begin(), name.end(), '/', '_');
  return std::string(runtime) + "/marvot-" + name + "." + suffix;
}

bool takeWatcherLock(common::UniqueFd& lock, std::string& error) {
  const std::string path = runtimePath("lock");
  if (path.empty()) {
    error = "cannot start the watcher: XDG_RUNTIME_DIR is not set";
    return false;
  }
  lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) {
    error = systemFailure("open", path, errno);
    return false;
  }
  // The lock belongs to the open file, so the caller must keep the descriptor for as long as it is
  // the watcher; the kernel drops the lock if the process dies.
  if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return true;
  // When another watcher holds the lock, error stays as it was passed in, so callers must pass it
  // empty to tell the two cases apart.
  if (errno != EWOULDBLOCK) error = systemFailure("lock", path, errno);
  return false;
}

common::UniqueFd listenForStarters(std::string& error) {
  sockaddr_un address;
  if (!socketAddress(address)) {
    error = "cannot make the watcher's socket: XDG_RUNTIME_DIR is not set or too long";
    return common::UniqueFd();
  }
  // Only the lock's holder gets here, so an old socket is a dead watcher's.
  unlink(address.sun_path);
  common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid() ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 8) != 0) {
    error = systemFailure("listen on", address.sun_path, errno);
    return common::UniqueFd();
  }
  return fd;
}

common::UniqueFd connectToWatcher() {
  sockaddr_un address;
  if (!socketAddress(address)) return common::UniqueFd();
  common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return common::UniqueFd();
  return fd;
}

// A byte at a time, so nothing after the line is taken from the socket.
bool readLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  const long long deadline = monotonicMs() + timeoutMs;
  while (line.size() < kMaxLine) {
    pollfd ready = {fd, POLLIN, 0};
    // Worked out anew on each pass, so a peer that sends slowly cannot stretch the wait past
    // timeoutMs.
    const long long left = deadline - monotonicMs();
    if (left <= 0) return false;
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    line += c;
    if (c == '\n') return true;
  }
  return false;
}

bool writeAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of a fatal SIGPIPE.
    const ssize_t wrote = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace marvot::wayland
