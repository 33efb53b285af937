#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Running programs as a throw-away user that the tests make up (a uid no account has),
// as the headless compositors run their sessions.
namespace testsupport {

// setpriv's words that run what follows them as uid, its group the same and no other,
// with every capability set empty: whatever the tests' own sets held (a container
// leaves some in the inheritable set) does not reach it.
std::vector<std::string> asLesserUser(uid_t uid);

// Programs the user can run wherever the build lies. The user is nobody in particular,
// so under a home folder closed to others (root's /root, 0700) it could run none of the
// programs built there: a program, or a PATH folder's programs, that it cannot reach
// are run from copies in folder, which everyone may enter. Each is copied once.
class ReachablePrograms {
 public:
  ReachablePrograms(std::string folder, uid_t uid) : folder_(std::move(folder)), uid_(uid) {}

  // program itself when the user reaches it or it is no absolute path, else its copy,
  // under its own name (some look at argv[0] or their /proc name).
  std::string program(const std::string& program);
  // A PATH value with each folder the user cannot reach replaced by a copy of its programs.
  std::string searchPath(const std::string& path);

 private:
  std::string newFolder();
  std::string folder_;
  uid_t uid_;
  std::map<std::string, std::string> copies_;  // by the path of what they copy
};

// argv run as uid (asLesserUser) with only environment, each program among the words and
// each PATH folder made reachable through programs.
std::vector<std::string> asUserReaching(uid_t uid, ReachablePrograms& programs,
                                        const std::vector<std::string>& environment,
                                        const std::vector<std::string>& argv);

}  // namespace testsupport
