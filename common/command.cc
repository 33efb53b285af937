/*
 * Runs child processes through posix_spawn, either a command line handed to /bin/sh or an argument
 * vector without a shell, and returns their status, their output or both. The capturing functions
 * put pipe ends on the child's standard streams, close the parent's copies of those ends, read
 * until end of file and only then wait for the child; waiting first could hang on a child blocked
 * by a full pipe. Our stdout is flushed before each spawn so that text buffered earlier comes out
 * ahead of the child's.
 */
#include "common/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/runtime_error.h"
#include "common/trim.h"
#include "common/unique_fd.h"

extern char** environ;

namespace common {
namespace {

// posix_spawn's file actions, released however the spawn ends.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reaps the child, starting over when a signal interrupts the wait; -1 means waitpid itself
// failed.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decodeWaitStatus(status);
}

// Our environment with each "NAME=value" of settings in place of NAME's own.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const auto& setting) {
      // Comparing with the "=" included keeps a setting for LANGUAGE from replacing LANG.
      return setting.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), settings.begin(), settings.end());
  return result;
}

// The pointers borrow from texts, which must stay alive and unchanged while they are used; the
// closing null is how exec finds the end.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv; returns the child's pid, or -1 with errno set.
pid_t spawn(const std::vector<std::string>& argv, SpawnActions& actions, bool searchPath,
            const std::vector<std::string>& settings = {}) {
  std::vector<char*> args = pointersTo(argv);
  // Declared outside the if because envp points into these strings until the spawn is done.
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!settings.empty()) {
    environment = environmentWith(settings);
    envp = pointersTo(environment);
  }
  char** env = settings.empty() ? environ : envp.data();
  pid_t pid = -1;
  const int rc = searchPath ? posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), env)
                            : posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), env);
  // posix_spawn returns its error instead of setting errno, so it is copied there for the callers.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  // Close-on-exec keeps other children from inheriting these ends, since a stray write end would
  // hold back end of file. The copies made by dup2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

// Feeds input to one pipe and drains the other until the child closes its output.
bool exchange(UniqueFd& toChild, UniqueFd& fromChild, const std::string& input,
              std::string& output) {
  size_t written = 0;
  // With nothing to send, closing at once gives the child end of file on its input.
  if (input.empty()) toChild.reset();
  char buffer[65536];
  while (fromChild.valid()) {
    pollfd fds[2] = {{fromChild.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
    const nfds_t count = toChild.valid() ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Any event counts, errors included: if the child has closed its input, the write fails and
    // the pipe is dropped while reading goes on.
    if (count == 2 && fds[1].revents != 0) {
      const ssize_t n = write(toChild.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing after the last byte matters as much as sending it: sort, for one, prints nothing
      // before its input ends.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) toChild.reset();
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(fromChild.get(), buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        fromChild.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return false;
      }
    }
  }
  return true;
}

// A capture started by captureEach: its child and the read end of its output.
struct RunningCapture {
  // Position in argvs and results, which stays right when finished entries are erased from the
  // running list.
  size_t index = 0;
  pid_t pid = -1;
  UniqueFd output;
};

// Starts argv with its standard output on a pipe and its standard input at end
// of file; on failure sets status as captureProgram would.
bool startCapture(const std::vector<std::string>& argv, RunningCapture& running, int& status) {
  UniqueFd outRead, outWrite, inRead, inWrite;
  // An empty argv or a failed pipe leaves status untouched.
  if (argv.empty() || !makePipe(outRead, outWrite) || !makePipe(inRead, inWrite)) return false;
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), STDOUT_FILENO);
  // Nothing is written to this pipe; its write end closes when this function returns, and the
  // child then reads end of file.
  posix_spawn_file_actions_adddup2(actions.get(), inRead.get(), STDIN_FILENO);
  std::fflush(stdout);
  running.pid = spawn(argv, actions, true);
  if (running.pid < 0) {
    status = errno == ENOENT || errno == EACCES ? 127 : -1;
    return false;
  }
  running.output = std::move(outRead);
  return true;
}

// Reads one chunk; true once the child's output has ended (or cannot be read).
bool readChunk(RunningCapture& running, std::string& output) {
  char buffer[65536];
  const ssize_t n = read(running.output.get(), buffer, sizeof buffer);
  if (n > 0) {
    output.append(buffer, static_cast<size_t>(n));
    return false;
  }
  // An interrupted read is not the end; the caller simply tries again.
  return n == 0 || (errno != EINTR && errno != EAGAIN);
}

}  // namespace

int decodeWaitStatus(int waitStatus) {
  // Exit code 3 arrives as 768 and is returned as 3; a child killed by a signal yields the raw
  // status, not an exit code.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus;
}

std::string captureCommand(const std::string& commandLine) {
  UniqueFd readEnd, writeEnd;
  if (!makePipe(readEnd, writeEnd)) failFunction("captureCommand", kCannotFork, errno);
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  std::fflush(stdout);
  const pid_t pid = spawn({"/bin/sh", "-c", commandLine}, actions, false);
  if (pid < 0) failFunction("captureCommand", kCannotFork, errno);
  // While our own copy of the write end stays open, exchange would never see end of file.
  writeEnd.reset();
  UniqueFd noInput;
  std::string output;
  const bool read = exchange(noInput, readEnd, "", output);
  // waitFor may overwrite errno, so the read's error is kept until the child has been reaped.
  const int savedErrno = errno;
  waitFor(pid);
  if (!read) failFunction("captureCommand", kCannotReadPipe, savedErrno);
  return trim(output);
}

int runCommand(const std::string& commandLine) {
  SpawnActions actions;
  std::fflush(stdout);
  const pid_t pid = spawn({"/bin/sh", "-c", commandLine}, actions, false);
  return pid < 0 ? -1 : waitFor(pid);
}

int runProgram(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return -1;
  SpawnActions actions;
  if (output == ChildOutput::kNull) {
    // Only standard output is discarded; standard error still goes where ours does.
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::fflush(stdout);
  const pid_t pid = spawn(argv, actions, true);
  if (pid < 0) return errno == ENOENT || errno == EACCES ? 127 : -1;
  return waitFor(pid);
}

Captured captureProgram(const std::vector<std::string>& argv, const std::string& input,
                        const std::vector<std::string>& settings) {
  Captured result;
  if (argv.empty()) return result;
  UniqueFd outRead, outWrite, inRead, inWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(inRead, inWrite)) return result;
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), inRead.get(), STDIN_FILENO);
  std::fflush(stdout);
  const pid_t pid = spawn(argv, actions, true, settings);
  if (pid < 0) {
    // 127 is the shell's status for a command not found; here a file that may not be executed gets
    // it too.
    result.status = errno == ENOENT || errno == EACCES ? 127 : -1;
    return result;
  }
  outWrite.reset();
  inRead.reset();
  // A child that stops reading early must not kill us with SIGPIPE.
  struct sigaction ignore = {}, previous = {};
  // Done after the spawn, because an ignored signal stays ignored across exec and the child would
  // inherit that.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  exchange(inWrite, outRead, input, result.output);
  sigaction(SIGPIPE, &previous, nullptr);
  result.status = waitFor(pid);
  return result;
}

std::vector<Captured> captureEach(const std::vector<std::vector<std::string>>& argvs,
                                  size_t parallel) {
  std::vector<Captured> results(argvs.size());
  std::vector<RunningCapture> running;
  size_t next = 0;
  while (next < argvs.size() || !running.empty()) {
    // A parallel of 0 counts as 1, or nothing would ever start. With 10 commands and 8 slots, the
    // last two start as slots come free.
    while (next < argvs.size() && running.size() < std::max<size_t>(parallel, 1)) {
      RunningCapture started;
      started.index = next;
      if (startCapture(argvs[next], started, results[next].status)) {
        running.push_back(std::move(started));
      }
      ++next;
    }
    if (running.empty()) continue;  // the rest failed to start
    std::vector<pollfd> fds;
    // Rebuilt each round so that fds[i] always belongs to running[i].
    for (const auto& child : running) fds.push_back({child.output.get(), POLLIN, 0});
    // Should poll itself fail, each child is read to its end in turn instead.
    const bool polled = poll(fds.data(), fds.size(), -1) >= 0;
    if (!polled && errno == EINTR) continue;
    // Backwards, because erasing entry i shifts only later entries, which this round has already
    // handled.
    for (size_t i = running.size(); i-- > 0;) {
      if (polled && fds[i].revents == 0) continue;
      Captured& result = results[running[i].index];
      // After a successful poll just one chunk is read, as a second read could block while other
      // children have output waiting.
      bool ended = readChunk(running[i], result.output);
      while (!polled && !ended) ended = readChunk(running[i], result.output);
      if (!ended) continue;
      running[i].output.reset();
      result.status = waitFor(running[i].pid);
      running.erase(running.begin() + static_cast<long>(i));
    }
  }
  return results;
}

}  // namespace common
