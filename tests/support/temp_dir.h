#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string* value);
  ScopedEnv(const std::string& name, const std::string& value) : ScopedEnv(name, &value) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Makes path the current working folder for the life of the object, then goes back.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& path);
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd();

 private:
  std::string old_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);  // empty when unreadable
bool exists(const std::string& path);           // lstat succeeds
// The names in folder without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);
void makeExecutable(const std::string& path, const std::string& script);

}  // namespace testsupport
