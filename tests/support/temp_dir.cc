/*
 * Gives tests a scratch folder, temporary changes to the environment and working folder, and small
 * whole-file helpers. The scoped types save the old state when built and put it back when
 * destroyed. Environment and working folder belong to the whole process, so overlapping objects
 * must end in reverse order of creation.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // A test may have taken write or search rights away; give them back first,
  // but not through a symbolic link, whose target may lie outside the folder.
  if (type != FTW_SL) chmod(path, 0700);
  ::remove(path);
  // Zero makes nftw go on, so one entry that cannot be removed does not keep the rest.
  return 0;
}

void restoreRights(const std::string& root) {
  // nftw cannot descend into a folder without read or search rights, so open
  // them up top-down before removing bottom-up.
  nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int type, struct FTW*) {
        // The mask drops the file type and keeps the other rights: 0055 becomes 0755. FTW_PHYS
        // keeps the walk from following links out of the folder.
        if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | 0700);
        return 0;
      },
      16, FTW_PHYS);
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brisvel-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  chmod(path_.c_str(), 0700);
  restoreRights(path_);
  // FTW_DEPTH visits a folder after its contents, so it is empty by the time it is removed.
  nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string* value) : name_(name) {
  if (const char* old = std::getenv(name.c_str())) {
    had_ = true;
    // Copied before the change below, which may invalidate the pointer getenv returned.
    old_ = old;
  }
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& path) {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) throw std::runtime_error("getcwd");
  old_ = buffer;
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir " + path);
}

ScopedCwd::~ScopedCwd() {
  // A destructor must not throw, so a failure is only reported.
  if (chdir(old_.c_str()) != 0) std::perror("chdir back");
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling symbolic link exists too.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting makes results repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

void makeExecutable(const std::string& path, const std::string& script) {
  writeFile(path, script);
  chmod(path.c_str(), 0755);
}

}  // namespace testsupport
