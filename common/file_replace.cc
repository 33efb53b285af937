#include "common/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/stale_temp.h"
#include "common/unique_fd.h"

namespace common {
namespace {

constexpr int kMaxLinkHops = 40;

// The file a replace must write: path itself, or the end of its chain of links,
// each relative link taken from the folder that holds it.
bool resolveLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return true;
    }
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= buffer.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(buffer.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

// The temporary file's name while it stands, for the signal handler below.
char pendingPath[PATH_MAX];
volatile sig_atomic_t pathPending = 0;

void removePendingAndDie(int signal) {
  if (pathPending) unlink(pendingPath);
  raise(signal);  // the handler was reset, so this ends the process as the signal would
}

void watchPending(const std::string& path) {
  static bool installed = false;
  if (!installed) {
    struct sigaction action = {};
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

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t umaskNow() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The temporary file, removed unless it was renamed into place.
class TempFile {
 public:
  TempFile(const std::string& folder, const ReplaceOptions& options) : options_(options) {
    std::string pattern = folder + "/" + tempNamePrefix(options.tempStem) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_.reset(mkostemp(name.data(), O_CLOEXEC));
    if (!fd_.valid()) return;
    path_ = name.data();
    if (options_.removeOnSignal) watchPending(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (path_.empty()) return;
    const int savedErrno = errno;
    if (options_.removeOnSignal) pathPending = 0;
    fd_.reset();
    unlink(path_.c_str());
    errno = savedErrno;
  }

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Makes the data durable and renames it over target; false leaves target alone.
  bool moveOver(const std::string& target) {
    struct stat ours, named;
    if (fsync(fd_.get()) != 0 || fstat(fd_.get(), &ours) != 0) return false;
    // A writer may open the file by its name; that name must still be this file.
    if (lstat(path_.c_str(), &named) != 0) return false;
    if (named.st_dev != ours.st_dev || named.st_ino != ours.st_ino) {
      errno = EEXIST;
      return false;
    }
    // Some file systems report a failed write only when the file is closed.
    if (close(fd_.release()) != 0) return false;
    if (rename(path_.c_str(), target.c_str()) != 0) return false;
    if (options_.removeOnSignal) pathPending = 0;
    path_.clear();
    return true;
  }

 private:
  const ReplaceOptions& options_;
  std::string path_;
  UniqueFd fd_;
};

// The new file gets the permissions a direct write would give it.
bool takeMode(int fd, const std::string& target, const ReplaceOptions& options) {
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (options.keepUnwritable && access(target.c_str(), W_OK) != 0) return false;
    return fchmod(fd, existing.st_mode & 07777) == 0;
  }
  return fchmod(fd, options.newFileMode & ~umaskNow() & 07777) == 0;
}

// The rename itself must reach the disk too, or a crash could bring back the old file.
void syncFolder(const std::string& folder) {
  UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.valid()) fsync(folderFd.get());
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool replaceFile(const std::string& target, const FileWriter& write,
                 const ReplaceOptions& options) {
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string destination;
  if (!resolveLinks(target, destination)) return false;
  const std::string folder = folderOf(destination);
  // What a writer killed in mid-replace left behind goes first.
  removeStaleTemps(folder, options.tempStem);
  TempFile temp(folder, options);
  if (!temp.valid()) return false;
  if (!takeMode(temp.fd(), destination, options)) return false;
  if (!write(temp.fd(), temp.path()) || !temp.moveOver(destination)) return false;
  syncFolder(folder);
  return true;
}

bool replaceFileText(const std::string& target, const std::string& text,
                     const ReplaceOptions& options) {
  return replaceFile(
      target, [&text](int fd, const std::string&) { return writeAll(fd, text); }, options);
}

}  // namespace common
