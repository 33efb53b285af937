#include "tests/support/session_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/test_user.h"

namespace testsupport {

SessionUser::SessionUser(const std::string& name) : uid_(claimUnusedUid()) {
  claimSharedSocketFolders();
  // Only the user's own folders below are closed to others.
  chmod(dir_.path().c_str(), 0755);
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  try {
    makeOwned(runtime_, 0700, uid_);
    makeOwned(home_, 0755, uid_);
    // Written once: processes already running read the same file through their mounts.
    account_ = withAccount(uid_, name, home_, dir_ / "passwd");
  } catch (...) {
    releaseUid(uid_);
    throw;
  }
}

SessionUser::~SessionUser() {
  killUser(uid_);
  removeXLeftOvers(uid_);
  releaseUid(uid_);
}

std::vector<std::string> SessionUser::inSession(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment) const {
  std::vector<std::string> words = account_;
  for (const std::string& word : asUid(uid_, environment, argv)) words.push_back(word);
  return words;
}

void SessionUser::writeHomeFile(const std::string& name, const std::string& content) const {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string folder = home_ + "/" + name.substr(0, slash);
    mkdir(folder.c_str(), 0755);
    if (chown(folder.c_str(), uid_, uid_) != 0)
      throw std::runtime_error("cannot hand " + folder + " to the test user");
  }
  const std::string path = home_ + "/" + name;
  writeFile(path, content);
  chmod(path.c_str(), 0644);
  if (chown(path.c_str(), uid_, uid_) != 0)
    throw std::runtime_error("cannot hand " + path + " to the test user");
}

std::string SessionUser::userCopy(const std::string& program) const {
  const std::string copy = dir_ / program.substr(program.rfind('/') + 1);
  writeFile(copy, readFile(program));
  chmod(copy.c_str(), 0755);
  return copy;
}

void SessionUser::killAll() const { killUser(uid_); }

std::vector<pid_t> SessionUser::processes(const std::string& name) const {
  return userProcesses(uid_, name);
}

}  // namespace testsupport
