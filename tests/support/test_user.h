#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A throw-away user for a headless session: a uid no account and no process has, with its
// own 0700 XDG_RUNTIME_DIR and a home folder it owns. Session programs (compositors, D-Bus,
// XWayland) look the user up by name, so what runs in the session sees an account for it
// in a mount namespace of its own, the system's accounts untouched.
class TestUser {
 public:
  // name is the account's name, for the session's own messages.
  explicit TestUser(const std::string& name);
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;
  // Ends every process of the user, removes the display locks and sockets its X servers
  // left in /tmp, and frees the uid.
  ~TestUser();

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  const std::string& runtime() const { return runtime_; }
  // A file in the test's own folder, outside the home (readable by the user).
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // argv run as the user with exactly the environment words given ("NAME=value").
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment) const;
  // The same, in a mount namespace where /etc/passwd names the user: for a session's
  // first process, whose children inherit the namespace.
  std::vector<std::string> inSession(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) const;

  // SIGKILL to every process of the user until none is left.
  void killAll() const;
  // Processes of the user running now whose name is name, such as "marvot".
  std::vector<pid_t> processes(const std::string& name) const;

 private:
  TempDir dir_;
  uid_t uid_ = 0;
  std::string runtime_, home_;
  void removeXLeftOvers() const;
};

}  // namespace testsupport
