#include "tests/support/child.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/virtual_display.h"

extern char** environ;

namespace testsupport {
namespace {

bool asRoot() { return geteuid() == 0; }

std::vector<std::string> environmentFor(const Launch& launch) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t eq = text.find('=');
    // Splits at the first '=', so a value may itself contain one.
    if (eq != std::string::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : launch.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

constexpr unsigned kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Takes root's power to pass file modes out of every capability set we may change,
// so that no program exec'd from here on has it: the bounding set alone is not enough
// where the inheritable set holds it (as in a container, for root and users alike),
// since root's programs gain the inheritable set at exec; the ambient set is cleared
// for the same reason. Only root may shrink the bounding set.
bool dropFileModeOverride() {
  for (const unsigned cap : kOverrides)
    if (asRoot() && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const unsigned cap : kOverrides) {
    const __u32 bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs in the forked child only: no allocation, ends with _exit on failure.
[[noreturn]] void becomeProgram(const Launch& launch, char** argv, char** envp) {
  const int out = open(launch.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(launch.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) _exit(126);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  if (chdir(launch.workDir.c_str()) != 0) _exit(126);
  if (!dropFileModeOverride()) _exit(126);
  execvpe(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

Child::Child(const Launch& launch) {
  std::vector<std::string> env = environmentFor(launch);
  std::vector<std::string> words = launch.argv;
  // Private propagation keeps the read-only remount from reaching the mounts outside. Each step
  // execs the next, so pid_ ends up naming the program itself.
  if (launch.readOnlyRoot && asRoot()) {
    words.insert(words.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                 "/bin/sh", "-c", "mount -o bind,remount,ro / && exec \"$0\""});
  }
  // These arrays point into words and env, which must stay unchanged until the fork. They are
  // built here because the child must not allocate.
  std::vector<char*> argv, envp;
  for (const std::string& arg : words) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) becomeProgram(launch, argv.data(), envp.data());
}

Child::~Child() { kill(); }

bool Child::running() {
  if (pid_ <= 0) return false;
  waitForExit(0);
  return pid_ > 0;
}

// A timeout of 0 polls once. Clearing pid_ on reaping keeps a later kill from hitting a reused
// pid, and later calls return the stored status.
int Child::waitForExit(int timeoutMs) {
  if (pid_ > 0) {
    int status = 0;
    const auto ended = [&] { return waitpid(pid_, &status, WNOHANG) == pid_; };
    if (!(timeoutMs == 0 ? ended() : waitUntil(timeoutMs, ended))) return -1;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

// A child that ended unreaped still reports its own exit status; one killed here gives 128 + 9 =
// 137.
int Child::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

}  // namespace testsupport
