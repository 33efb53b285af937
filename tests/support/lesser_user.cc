#include "tests/support/lesser_user.h"

#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Whether the user, with no groups but its own id, may do what bits the mode of path
// gives others, owners or the group as they apply to it (read 4, write 2, search 1).
bool userMay(const std::string& path, uid_t uid, mode_t bits) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  const mode_t mode = info.st_uid == uid   ? info.st_mode >> 6
                      : info.st_gid == uid ? info.st_mode >> 3
                                           : info.st_mode;
  return (mode & bits) == bits;
}

// Every folder on the way to path may be searched by the user, and path itself
// allows the bits.
bool userReaches(const std::string& path, uid_t uid, mode_t bits) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (!userMay(path.substr(0, slash), uid, 1)) return false;
  return userMay(path, uid, bits);
}

bool needsCopy(const std::string& path, uid_t uid) {
  return !path.empty() && path[0] == '/' && !userReaches(path, uid, 5);
}

void copyProgram(const std::string& from, const std::string& to) {
  writeFile(to, readFile(from));
  if (chmod(to.c_str(), 0755) != 0) throw std::runtime_error("cannot copy " + from);
}

bool isProgram(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

std::vector<std::string> asLesserUser(uid_t uid) {
  const std::string id = std::to_string(uid);
  return {"setpriv",         "--reuid=" + id,       "--regid=" + id,      "--clear-groups",
          "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all"};
}

// Open to every user, whoever makes it.
std::string ReachablePrograms::newFolder() {
  const std::string folder = folder_ + "/programs-" + std::to_string(copies_.size());
  if (mkdir(folder.c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + folder);
  return folder;
}

std::string ReachablePrograms::program(const std::string& program) {
  if (!needsCopy(program, uid_)) return program;
  const auto known = copies_.find(program);
  if (known != copies_.end()) return known->second;
  const std::string copy = newFolder() + program.substr(program.rfind('/'));
  copyProgram(program, copy);
  return copies_[program] = copy;
}

std::string ReachablePrograms::searchPath(const std::string& path) {
  std::istringstream folders(path);
  std::string folder, result;
  while (std::getline(folders, folder, ':')) {
    std::string reached = folder;
    if (needsCopy(folder, uid_)) {
      const auto known = copies_.find(folder);
      if (known != copies_.end()) {
        reached = known->second;
      } else {
        reached = newFolder();
        for (const std::string& name : folderEntries(folder))
          if (isProgram(folder + "/" + name))
            copyProgram(folder + "/" + name, reached + "/" + name);
        copies_[folder] = reached;
      }
    }
    result += (result.empty() ? "" : ":") + reached;
  }
  return result;
}

std::vector<std::string> asUserReaching(uid_t uid, ReachablePrograms& programs,
                                        const std::vector<std::string>& environment,
                                        const std::vector<std::string>& argv) {
  std::vector<std::string> words = asLesserUser(uid);
  words.insert(words.end(), {"env", "-i"});
  for (const std::string& setting : environment)
    words.push_back(setting.rfind("PATH=", 0) == 0
                        ? "PATH=" + programs.searchPath(setting.substr(5))
                        : setting);
  // Any program among the words, not only the first: wrappers such as timeout or
  // dbus-run-session run the one that follows them.
  for (const std::string& word : argv)
    words.push_back(word.size() > 1 && word[0] == '/' && isProgram(word) ? programs.program(word)
                                                                         : word);
  return words;
}

}  // namespace testsupport
