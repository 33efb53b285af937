#include "browser/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "common/file_read.h"
#include "common/trim.h"

namespace browser {

const char* const kPathFile = "DirFileList.path";

namespace {

// A link to a directory is not one here, so that its name does not become the path.
bool isOwnDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

std::string rememberedDirectory() {
  std::string content;
  common::readWholeFile(kPathFile, content);
  return common::trim(content);
}

}  // namespace

std::string startDirectory(const std::string& path) {
  if (common::pathExists(path)) {
    if (isOwnDirectory(path)) return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }
  if (common::pathExists(kPathFile)) {
    const std::string remembered = rememberedDirectory();
    return common::pathExists(remembered) ? remembered : home();
  }
  return home();
}

std::string parentDirectory(const std::string& path) {
  if (path.size() < 2) return std::string();
  const size_t slash = path.rfind('/', path.size() - 2);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void rememberDirectory(const std::string& path) {
  // Plain text: the path is data, whatever characters it holds.
  std::ofstream out(kPathFile, std::ios::binary | std::ios::trunc);
  out << path << '\n';
}

}  // namespace browser
