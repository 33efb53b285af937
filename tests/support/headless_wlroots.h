#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/lesser_user.h"
#include "tests/support/root.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// What the tests' headless labwc and wayfire share: a throw-away uid (one no account,
// process or other test has) with its own 0700 XDG_RUNTIME_DIR and home below a folder
// of the test's, the compositor run as that user on wlroots' headless backend with the
// pixman renderer, and every call into the session under a deadline. Run by a user, it
// gets root through sudo before anything is made.
class HeadlessWlroots {
 public:
  HeadlessWlroots();
  HeadlessWlroots(const HeadlessWlroots&) = delete;
  HeadlessWlroots& operator=(const HeadlessWlroots&) = delete;
  // Ends the compositor and every process of the user, then gives the uid back.
  ~HeadlessWlroots();

  uid_t uid() const { return uid_; }
  const std::string& home() const { return home_; }
  const std::string& runtime() const { return runtime_; }
  // A file of the test's own beside the user's folders, readable by the user: the
  // compositor's configuration and log.
  std::string file(const std::string& name) const { return dir_ / name; }

  // Starts argv as the user with outputs headless outputs and extra in its environment,
  // its messages in name.log; waits for its Wayland socket and then for ready. Throws
  // with the log when the compositor was not up within 15 s.
  void start(const std::string& name, const std::vector<std::string>& argv, int outputs,
             const std::vector<std::string>& extra, const std::function<bool()>& ready);
  // Every later call into the session has word ("NAME=value") in its environment too.
  void addSessionWord(const std::string& word) { sessionWords_.push_back(word); }

  // The session's environment as "NAME=value" words, plus extra.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // argv run as the user with only the session's environment.
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const;
  // Runs argv as the user and waits for it, for ten seconds at most.
  common::Captured run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra = {}) const;

 private:
  RootFirst root_;
  TempDir dir_;
  uid_t uid_ = 0;
  mutable ReachablePrograms programs_;
  std::string runtime_, home_, waylandDisplay_;
  std::vector<std::string> sessionWords_;
  std::unique_ptr<Child> compositor_;
};

}  // namespace testsupport
