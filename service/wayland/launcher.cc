#include "service/wayland/launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/wayland/contact.h"
#include "service/wayland/watcher.h"

namespace marvot::wayland {
namespace {

// A launcher waits this long for the first picture, which may be a large image decoded.
constexpr int kShowTimeoutMs = 30000;

// In the grandchild: nothing of ours stays open but standard error, the launcher's, so the
// watcher's messages reach the session's log.
[[noreturn]] void execWatcher(const std::string& self) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  closefrom(3);
  if (chdir("/") != 0) _exit(127);
  execl(self.c_str(), "marvot", kWatcherOption, static_cast<char*>(nullptr));
  _exit(127);
}

bool startWatcher(std::string& error) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    error = "cannot start the watcher: its program cannot be found";
    return false;
  }
  self[length] = '\0';
  const pid_t child = fork();
  if (child < 0) {
    error = systemFailure("start", "the watcher", errno);
    return false;
  }
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) execWatcher(self);
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "cannot start the watcher";
  return false;
}

// The running watcher, started first when none answers; it may take a moment to listen.
common::UniqueFd reachWatcher(std::string& error) {
  common::UniqueFd watcher = connectToWatcher();
  if (watcher.valid()) return watcher;
  if (!startWatcher(error)) return watcher;
  const long long deadline = monotonicMs() + kShowTimeoutMs;
  while (!watcher.valid() && monotonicMs() < deadline) {
    usleep(5000);
    watcher = connectToWatcher();
  }
  if (!watcher.valid()) error = "the watcher did not start";
  return watcher;
}

}  // namespace

int showAndWatch() {
  if (!serviceOn()) return 0;
  std::string error;
  const common::UniqueFd watcher = reachWatcher(error);
  if (!watcher.valid() || !writeAll(watcher.get(), "show\n")) {
    report(error.empty() ? "cannot reach the watcher" : error);
    return 1;
  }
  for (std::string line; readLine(watcher.get(), line, kShowTimeoutMs);) {
    if (line == "ok\n") return 0;
    if (line == "fail\n") return 1;
    if (line.rfind("say ", 0) == 0) report(line.substr(4, line.size() - 5));
  }
  report("the watcher did not answer");
  return 1;
}

}  // namespace marvot::wayland
