/*
 * Finds or becomes the one watcher of a display, and carries short text lines between it and those
 * that ask it for something. runtimePath builds the paths for both lock and socket, so the two
 * sides meet only if they see the same XDG_RUNTIME_DIR and WAYLAND_DISPLAY. A watcher calls
 * takeWatcherLock first and listenForStarters after it, since the latter removes whatever socket
 * lies there. The other side uses connectToWatcher, then writeAll and readLine on the connection.
 */
#include "service/wayland/contact.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A path that would leave no room for the closing NUL is refused rather than cut: with the 108
// bytes Linux gives sun_path, 107 characters fit and 108 do not. The terminator comes from the
// zeroed struct, as memcpy copies none.
bool socketAddress(sockaddr_un& address) {
  const std::string path = runtimePath("socket");
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::string runtimeFolderProblem() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset variable counts as no problem here; runtimePath tests for it separately and returns
  // an empty path.
  if (!runtime || !*runtime) return "";
  struct stat info;
  if (stat(runtime, &info) != 0) return systemFailure("use", runtime, errno);
  if (!S_ISDIR(info.st_mode)) return std::string("XDG_RUNTIME_DIR ") + runtime + " is no folder";
  if (info.st_uid != getuid())
    return std::string("XDG_RUNTIME_DIR ") + runtime + " belongs to another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH))
    return std::string("XDG_RUNTIME_DIR ") + runtime + " may be written by others";
  return "";
}

std::string runtimePath(const std::string& suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!runtime || !*runtime) return "";
  std::string name = display && *display ? display : "wayland-0";
  std::replace(name.begin(), name.end(), '/', '_');
  std::string folder = runtime;
  if (!runtimeFolderProblem().empty()) {
    // Made here if it is missing; taken only as a folder of ours that only we may enter, so
    // whoever else writes to the runtime folder can neither plant nor replace it.
    folder += "/marvot-" + std::to_string(getuid());
    // The result is ignored because the folder usually exists from an earlier run; the check below
    // decides in either case.
    mkdir(folder.c_str(), 0700);
    struct stat info;
    // lstat does not follow a symbolic link, so a link fails S_ISDIR even when it leads to a
    // folder of ours. The mask 077 covers every group and other bit: 0700 passes, 0750 does not.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
      return "";
  }
  return folder + "/marvot-" + name + "." + suffix;
}

bool peerIsOurs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

bool takeWatcherLock(common::UniqueFd& lock, std::string& error) {
  const std::string path = runtimePath("lock");
  if (path.empty()) {
    error = "cannot start the watcher: XDG_RUNTIME_DIR is not set, or no folder of ours in it";
    return false;
  }
  lock.reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) {
    error = systemFailure("open", path, errno);
    return false;
  }
  // The lock belongs to the open descriptor, so it lasts until the caller's UniqueFd closes; the
  // file itself stays behind and means nothing. After a failure here lock is still a valid
  // descriptor, so go by the return value.
  if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return true;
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

common::UniqueFd connectToWatcher(std::string& refusal) {
  sockaddr_un address;
  if (!socketAddress(address)) return common::UniqueFd();
  common::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return common::UniqueFd();
  if (peerIsOurs(fd.get())) return fd;
  // Only this case writes refusal; a failed connect leaves the caller's string as it was.
  refusal = std::string("the socket ") + address.sun_path +
            " is served by another user, not by a watcher of ours";
  return common::UniqueFd();
}

// A byte at a time, so nothing after the line is taken from the socket.
bool readLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  const long long deadline = monotonicMs() + timeoutMs;
  while (line.size() < kMaxLine) {
    pollfd ready = {fd, POLLIN, 0};
    // Worked out afresh for each byte, so the timeout covers the whole line: with 100 ms given and
    // 60 gone, poll waits at most 40.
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
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process. A short send goes on from sent.
    const ssize_t wrote = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace marvot::wayland
