#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The real programs run as child processes, the way a user's desktop runs them.
namespace testsupport {

// When the tests run as root, children run without the capabilities that let
// root pass file modes, so that modes hold for them as they do for a user.

struct Launch {
  std::vector<std::string> argv;  // argv[0] is searched on our PATH
  // Variables to set (a value) or remove (no value); the rest of ours is kept.
  std::map<std::string, std::optional<std::string>> env;
  std::string workDir = ".";
  std::string outPath = "/dev/null";  // standard output goes here
  std::string errPath = "/dev/null";  // standard error goes here
  // The program sees the root file system read-only (in a mount namespace of
  // its own when the tests run as root, where "/" would otherwise be writable).
  bool readOnlyRoot = false;
};

// One child, killed and reaped when the object goes.
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code, 128 + the signal for a child a signal ended, -1 when it is
  // still running after timeoutMs.
  int waitForExit(int timeoutMs);
  // SIGKILL, then waits for it; returns what waitForExit would.
  int kill();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace testsupport
