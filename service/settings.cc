#include "service/settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "service/report.h"
#include "service/text_file.h"

namespace marvot {
namespace {

constexpr char kAssignment[] = "Run=";
constexpr size_t kMaxSettingsBytes = 16 << 20;

// The value after "Run=": quoted, up to the same quote; bare, up to where the shell's word ends.
std::string valueOf(const std::string& rest) {
  if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
    const size_t close = rest.find(rest[0], 1);
    return close == std::string::npos ? "" : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find_first_of(" \t\r;#"));
}

}  // namespace

std::string settingsPath() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.desktop.conf";
}

std::string runValueOf(const std::string& text) {
  std::istringstream lines(text);
  std::string line, value;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, sizeof kAssignment - 1, kAssignment) == 0)
      value = valueOf(line.substr(start + sizeof kAssignment - 1));
  }
  return value;
}

std::string runValue() {
  const std::string path = settingsPath();
  std::string text, error;
  struct stat info;
  // No file means off, as for the editor; a file that is there but cannot be read is said.
  if (stat(path.c_str(), &info) != 0) return "";
  if (!readRegularFile(path, kMaxSettingsBytes, text, error)) {
    report(error);
    return "";
  }
  return runValueOf(text);
}

bool serviceOn() { return runValue() == "on"; }

}  // namespace marvot
