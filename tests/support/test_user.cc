#include "tests/support/test_user.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>

#include "tests/support/lesser_user.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

constexpr uid_t kFirstUid = 61000;
constexpr uid_t kUidRange = 4000;
// The account the login tests run their sessions as, when run as root.
constexpr uid_t kNobody = 65534;

std::string claimPath(uid_t uid) { return "/tmp/.brisvel-sway-uid-" + std::to_string(uid); }

std::string processName(const std::string& pid) {
  std::string name = readFile("/proc/" + pid + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// An ended process whose parent has not reaped it yet (orphans wait for init) is gone
// for the test's purposes.
bool ended(const std::string& pid) {
  const std::string stat = readFile("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0 ||
         stat.compare(close, 3, ") X") == 0;
}

}  // namespace

uid_t processUid(const std::string& pid) {
  struct stat info;
  if (stat(("/proc/" + pid).c_str(), &info) != 0) return static_cast<uid_t>(-1);
  return info.st_uid;
}

std::vector<std::string> processIds() {
  std::vector<std::string> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc))
    if (std::all_of(entry->d_name, entry->d_name + std::char_traits<char>::length(entry->d_name),
                    [](char c) { return c >= '0' && c <= '9'; }))
      pids.push_back(entry->d_name);
  closedir(proc);
  return pids;
}

// Free when no account has it, no process runs as it and no other test has claimed it;
// tests run side by side, so each starts looking at a place of its own, and the claim
// (a file made only if it is not there) settles two that meet.
uid_t claimUnusedUid() {
  const std::vector<std::string> pids = processIds();
  for (uid_t step = 0; step < kUidRange; ++step) {
    const uid_t uid = kFirstUid + (static_cast<uid_t>(getpid()) * 7 + step) % kUidRange;
    if (getpwuid(uid)) continue;
    if (std::any_of(pids.begin(), pids.end(),
                    [&](const std::string& pid) { return processUid(pid) == uid; }))
      continue;
    const int claim = open(claimPath(uid).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim < 0) continue;
    close(claim);
    return uid;
  }
  throw std::runtime_error("no unused uid for the test's session");
}

void releaseUid(uid_t uid) { unlink(claimPath(uid).c_str()); }

void makeOwned(const std::string& path, mode_t mode, uid_t uid) {
  if (mkdir(path.c_str(), mode) != 0 || chown(path.c_str(), uid, uid) != 0 ||
      chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot make " + path);
}

std::vector<pid_t> userProcesses(uid_t uid, const std::string& name) {
  std::vector<pid_t> found;
  for (const std::string& pid : processIds())
    if (processUid(pid) == uid && processName(pid) == name && !ended(pid))
      found.push_back(static_cast<pid_t>(std::stol(pid)));
  return found;
}

// The uid was nobody's before, so every process that has it now is the test's.
void killUser(uid_t uid) {
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    for (const std::string& pid : processIds())
      if (processUid(pid) == uid) {
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        any = true;
      }
    if (!any) return;
    usleep(20000);
  }
}

// What a server that could not end well left in the shared X folders is the user's, so
// the test's. Left there, its display locks and sockets would use up the display numbers
// servers try.
namespace {

// A display lock (.X1-lock), or the keyboard map a server compiles at start (server-1.xkm):
// another user's server on that display number could neither take nor rewrite it.
bool isXLeftOver(const std::string& name) {
  const auto endsWith = [&](const std::string& tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return (name.rfind(".X", 0) == 0 && endsWith("-lock")) ||
         (name.rfind("server-", 0) == 0 && endsWith(".xkm"));
}

}  // namespace

void removeXLeftOvers(uid_t uid) {
  for (const std::string& folder :
       {std::string("/tmp/.X11-unix"), std::string("/tmp/.ICE-unix"), std::string("/tmp")})
    for (const std::string& name : folderEntries(folder)) {
      const bool xFile = folder == "/tmp/.ICE-unix" || (folder == "/tmp" && isXLeftOver(name)) ||
                         (folder == "/tmp/.X11-unix" && name.rfind("X", 0) == 0);
      struct stat info;
      const std::string path = folder + "/" + name;
      if (xFile && lstat(path.c_str(), &info) == 0 && info.st_uid == uid) unlink(path.c_str());
    }
}

void claimSharedSocketFolders() {
  // Left by a throw-away user of an earlier test that ended badly: nobody has that uid now.
  const std::vector<std::string> pids = processIds();
  for (const std::string& name : folderEntries("/tmp")) {
    struct stat info;
    if (!isXLeftOver(name) || lstat(("/tmp/" + name).c_str(), &info) != 0) continue;
    if (info.st_uid < kFirstUid || info.st_uid >= kFirstUid + kUidRange) continue;
    if (std::none_of(pids.begin(), pids.end(),
                     [&](const std::string& pid) { return processUid(pid) == info.st_uid; }))
      unlink(("/tmp/" + name).c_str());
  }
  // A session manager's ICE socket is named by its pid: one of an ended process, left by
  // another test's user (the logins run as nobody), would stop a new process of that pid
  // from listening, and in the sticky folder only root may take it away.
  for (const std::string& name : folderEntries("/tmp/.ICE-unix")) {
    struct stat info;
    const std::string path = "/tmp/.ICE-unix/" + name;
    if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    const bool testUser =
        (info.st_uid >= kFirstUid && info.st_uid < kFirstUid + kUidRange) || info.st_uid == kNobody;
    if (testUser && std::find(pids.begin(), pids.end(), name) == pids.end()) unlink(path.c_str());
  }
  for (const char* folder : {"/tmp/.X11-unix", "/tmp/.ICE-unix"}) {
    struct stat info;
    if (lstat(folder, &info) != 0) {
      if (mkdir(folder, 01777) != 0 && errno != EEXIST) continue;
    } else if (!S_ISDIR(info.st_mode) || info.st_uid == 0) {
      continue;
    }
    if (chown(folder, 0, 0) == 0) chmod(folder, 01777);
  }
}

std::vector<std::string> withAccount(uid_t uid, const std::string& name, const std::string& home,
                                     const std::string& passwdFile) {
  writeFile(passwdFile, readFile("/etc/passwd") + name + ":x:" + std::to_string(uid) + ":" +
                            std::to_string(uid) + "::" + home + ":/bin/sh\n");
  chmod(passwdFile.c_str(), 0644);
  return {"unshare",
          "--mount",
          "--propagation",
          "private",
          "/bin/sh",
          "-c",
          "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
          passwdFile};
}

namespace {

// Copies of what a throw-away user could not reach where it lies (a build under a 0700
// home), one set per uid, kept in a folder everyone may enter for the test's life.
ReachablePrograms& reachableFor(uid_t uid) {
  static const TempDir folder;
  static std::map<uid_t, std::unique_ptr<ReachablePrograms>> programs;
  std::unique_ptr<ReachablePrograms>& found = programs[uid];
  if (!found) {
    chmod(folder.path().c_str(), 0755);
    const std::string own = folder / ("uid-" + std::to_string(uid));
    if (mkdir(own.c_str(), 0755) != 0 || chmod(own.c_str(), 0755) != 0)
      throw std::runtime_error("cannot make " + own);
    found = std::make_unique<ReachablePrograms>(own, uid);
  }
  return *found;
}

}  // namespace

std::vector<std::string> asUid(uid_t uid, const std::vector<std::string>& environment,
                               const std::vector<std::string>& argv) {
  return asUserReaching(uid, reachableFor(uid), environment, argv);
}

}  // namespace testsupport
