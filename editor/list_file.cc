#include "editor/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/stale_temp.h"
#include "common/trim.h"
#include "common/unique_fd.h"
#include "editor/state.h"

namespace editor {
namespace {

constexpr char kTempStem[] = ".brisvel.lst.";

constexpr char kHeader[] =
    "\n###  Modes:  Scale, Stretch, Center, Tile\n\n"
    "#(Mode) : /(Path)/(ImageFile)\n\n";

std::string withoutEmptyLines(const std::string& text) {
  std::string result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) result += line + "\n";
  }
  return result;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save must replace: path itself, or the end of its chain of links,
// so that the link is kept and its target gets the new text.
bool resolveLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
    const std::string next(buffer.data(), static_cast<size_t>(n));
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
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

// The mode a direct write would give: the old file's, or 0666 less the umask.
mode_t modeFor(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes text to a temporary file beside target, flushes it to disk and
// renames it over target; on failure removes the temporary file.
bool replaceFile(const std::string& target, const std::string& text) {
  const std::string folder = folderOf(target);
  // What an editor killed in mid-save left behind goes first.
  common::removeStaleTemps(folder, kTempStem);
  std::string tmpName = folder + "/" + common::tempNamePrefix(kTempStem) + "XXXXXX";
  std::vector<char> name(tmpName.begin(), tmpName.end());
  name.push_back('\0');
  common::UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  bool ok =
      fchmod(fd.get(), modeFor(target)) == 0 && writeAll(fd.get(), text) && fsync(fd.get()) == 0;
  if (ok) ok = close(fd.release()) == 0;
  if (ok) ok = rename(name.data(), target.c_str()) == 0;
  if (ok) {
    // The rename itself must reach the disk too, or a crash could bring back the old list.
    common::UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) fsync(folderFd.get());
    return true;
  }
  const int savedErrno = errno;
  fd.reset();
  unlink(name.data());
  errno = savedErrno;
  return false;
}

}  // namespace

std::string parseListFile(const std::string& fileText) {
  std::string kept;
  size_t start = 0;
  while (start <= fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string::npos) end = fileText.size();
    const std::string line = fileText.substr(start, end - start);
    if (!line.empty() && line[0] != '#') kept += line + "\n";
    start = end + 1;
  }
  return common::trim(kept);
}

std::string listFileText(const std::string& list) { return kHeader + list + "\n"; }

void lstLOAD() {
  std::ifstream in(BgPF, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  imgLst = parseListFile(in ? text.str() : std::string());
}

void lstSAVE() {
  imgLst = common::trim(withoutEmptyLines(imgLst));
  std::string target;
  if (resolveLinks(BgPF, &target) && replaceFile(target, listFileText(imgLst))) return;
  std::fprintf(stderr, "brisvel: cannot save %s: %s\n", BgPF.c_str(), std::strerror(errno));
  std::fflush(stderr);
}

}  // namespace editor
