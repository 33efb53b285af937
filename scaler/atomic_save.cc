#include "scaler/atomic_save.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/stale_temp.h"
#include "common/unique_fd.h"

namespace scaler {
namespace {

constexpr int kNameAttempts = 64;
constexpr char kTempStem[] = ".vendril-";

// A link at the target is followed, so its own file is replaced and the link kept,
// as a direct write would do.
std::string resolvedTarget(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(target.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : target;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix() {
  static std::uint64_t counter = 0;
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    // Without entropy the name need only differ between tries: O_EXCL keeps it safe.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec);
  }
  bits ^= counter++;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// The temporary file's name while it stands, for the signal handler below:
// a conversion stopped by Ctrl-C or a kill leaves nothing behind either.
char pendingPath[PATH_MAX];
volatile sig_atomic_t pathPending = 0;

void removePendingAndDie(int signal) {
  if (pathPending) unlink(pendingPath);
  raise(signal);  // the handler was reset, so this ends the process as the signal would
}

void watchPending(const std::string& path) {
  static bool installed = false;
  if (!installed) {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(signal, &action, nullptr);
    installed = true;
  }
  if (path.size() >= sizeof pendingPath) return;
  path.copy(pendingPath, path.size());
  pendingPath[path.size()] = '\0';
  pathPending = 1;
}

// The temporary file, removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::string& folder) {
    for (int attempt = 0; attempt < kNameAttempts && !fd_.valid(); ++attempt) {
      path_ = folder + "/" + common::tempNamePrefix(kTempStem) + randomSuffix();
      // 0666 so that the umask alone decides, as with a direct write.
      fd_.reset(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!fd_.valid() && errno != EEXIST) break;
    }
    if (fd_.valid()) {
      watchPending(path_);
    } else {
      path_.clear();
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    pathPending = 0;
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Makes the data durable and renames it over target; false leaves target alone.
  bool moveOver(const std::string& target) {
    struct stat ours, named;
    if (fsync(fd_.get()) != 0 || fstat(fd_.get(), &ours) != 0) return false;
    // The writer opens the file by name; make sure that name still is our file.
    if (lstat(path_.c_str(), &named) != 0 || named.st_dev != ours.st_dev ||
        named.st_ino != ours.st_ino || ours.st_size == 0) {
      return false;
    }
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    pathPending = 0;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  common::UniqueFd fd_;
};

}  // namespace

bool replaceFile(const std::string& target, const std::function<bool(const std::string&)>& write) {
  if (target.empty()) return false;
  const std::string destination = resolvedTarget(target);
  const std::string folder = folderOf(destination);
  // What a killed earlier run left behind goes first.
  common::removeStaleTemps(folder, kTempStem);
  TempFile temp(folder);
  if (!temp.valid()) return false;
  struct stat existing;
  if (stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // A file its owner made read-only stays, as it would against a direct write.
    if (access(destination.c_str(), W_OK) != 0) return false;
    if (fchmod(temp.fd(), existing.st_mode & 07777) != 0) return false;
  }
  return write(temp.path()) && temp.moveOver(destination);
}

}  // namespace scaler
