#include "service/core/watcher_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "service/core/report.h"

extern char** environ;

namespace marvot {
namespace {

constexpr int kSocketFd = 3;

// The file actions and attributes of one start, given back however it ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// What the watcher starts with: a session of its own, /dev/null for input and output,
// socket as descriptor 3 (from, a copy of it elsewhere when it is 3 already, since a
// descriptor put onto itself would keep its close-on-exec), nothing else, and "/".
int describeStart(SpawnSetup& setup, int from) {
  posix_spawn_file_actions_t* actions = &setup.actions;
  int failed = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
  if (!failed)
    failed = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!failed)
    failed = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!failed && from >= 0) failed = posix_spawn_file_actions_adddup2(actions, from, kSocketFd);
  if (!failed)
    failed =
        posix_spawn_file_actions_addclosefrom_np(actions, from >= 0 ? kSocketFd + 1 : kSocketFd);
  if (!failed) failed = posix_spawn_file_actions_addchdir_np(actions, "/");
  return failed;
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
  common::UniqueFd copy;
  if (socket == kSocketFd) copy.reset(fcntl(socket, F_DUPFD_CLOEXEC, kSocketFd + 1));
  if (socket == kSocketFd && !copy.valid()) {
    error = systemFailure("start", what, errno);
    return false;
  }
  SpawnSetup setup;
  int failed = describeStart(setup, copy.valid() ? copy.get() : socket);
  // Spawned rather than forked: the parent's memory is not copied, so the show it goes on
  // with starts at once. The watcher is a child of ours only until this process ends,
  // soon after the show, and is then adopted.
  pid_t pid = -1;
  char* const arguments[] = {const_cast<char*>("marvot"), const_cast<char*>(option),
                             const_cast<char*>(argument), nullptr};
  if (!failed)
    failed = posix_spawn(&pid, self.c_str(), &setup.actions, &setup.attributes, arguments, environ);
  if (!failed) return true;
  error = systemFailure("start", what, failed);
  return false;
}

}  // namespace marvot
