#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// One throw-away user (test_user.h) for the life of a headless desktop: its uid claimed,
// its own 0700 XDG_RUNTIME_DIR and a home folder it owns; at the end every process of it
// ended, its X leftovers removed and the uid given up.
class SessionUser {
 public:
  // name is the account's name, for the session's own messages.
  explicit SessionUser(const std::string& name);
  SessionUser(const SessionUser&) = delete;
  SessionUser& operator=(const SessionUser&) = delete;
  ~SessionUser();

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  const std::string& runtime() const { return runtime_; }
  // A file in the test's own folder, outside the home (readable by the user).
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // argv run as the user with exactly the environment words given ("NAME=value"), where
  // /etc/passwd names the user (D-Bus and X servers look the user up).
  std::vector<std::string> inSession(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) const;
  // Writes a file in the home (folders made), owned by the user.
  void writeHomeFile(const std::string& name, const std::string& content) const;
  // A copy of program that the user can run, in the test's own folder.
  std::string userCopy(const std::string& program) const;
  void killAll() const;
  std::vector<pid_t> processes(const std::string& name) const;

 private:
  TempDir dir_;
  uid_t uid_ = 0;
  std::string runtime_, home_;
  std::vector<std::string> account_;  // the start of every argv run in the session
};

}  // namespace testsupport
