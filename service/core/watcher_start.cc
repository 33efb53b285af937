#include "service/core/watcher_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "service/core/report.h"

namespace marvot {
namespace {

constexpr int kSocketFd = 3;

// In the grandchild.
[[noreturn]] void execWatcher(const std::string& self, const char* option, const char* argument,
                              int socket) {
  // Out of the way of the standard descriptors, which may have been closed.
  const int kept = socket >= 0 ? fcntl(socket, F_DUPFD, 10) : -1;
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  if (socket >= 0 && (kept < 0 || dup2(kept, kSocketFd) < 0)) _exit(127);
  closefrom(socket >= 0 ? kSocketFd + 1 : kSocketFd);
  if (chdir("/") != 0) _exit(127);
  execl(self.c_str(), "marvot", option, argument, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

std::string ownProgram() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  std::string program(path, static_cast<size_t>(length));
  const std::string replaced = " (deleted)";
  if (program.size() > replaced.size() &&
      program.compare(program.size() - replaced.size(), replaced.size(), replaced) == 0)
    program.resize(program.size() - replaced.size());
  return program;
}

bool startWatcherProcess(const char* option, const char* argument, int socket,
                         const std::string& what, std::string& error) {
  const std::string self = ownProgram();
  if (self.empty()) {
    error = "cannot start " + what + ": its program cannot be found";
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    error = systemFailure("start", what, errno);
    return false;
  }
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) execWatcher(self, option, argument, socket);
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "cannot start " + what;
  return false;
}

}  // namespace marvot
