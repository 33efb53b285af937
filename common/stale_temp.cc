/*
 * Names temporary files after the running process and clears those whose process has ended. The
 * sweep reads the pid back out of each name, so the prefix format and the parser must change
 * together.
 */
#include "common/stale_temp.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace common {
namespace {

// The pid in name after stem, 0 when name is not one of ours.
pid_t writerOf(const std::string& name, const std::string& stem) {
  if (name.compare(0, stem.size(), stem) != 0) return 0;
  const char* digits = name.c_str() + stem.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  // With stem "t", "t12-ab" gives 12, while "t12", "t-ab" and "t0-ab" give 0.
  if (errno != 0 || end == digits || *end != '-' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only tests the pid; EPERM means the process exists, so it counts
// as live.
bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string tempNamePrefix(const std::string& stem) {
  return stem + std::to_string(getpid()) + "-";
}

void removeStaleTemps(const std::string& folder, const std::string& stem) {
  std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    const pid_t pid = writerOf(name, stem);
    if (pid == 0 || pid == getpid() || !processGone(pid)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link with a matching name stays.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

}  // namespace common
