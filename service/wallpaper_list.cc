#include "service/wallpaper_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace marvot {
namespace {

constexpr char kSeparator[] = " : ";

std::string stripBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Entry entryOf(const std::string& line) {
  Entry entry;
  entry.line = line;
  const size_t separator = line.find(kSeparator);
  if (separator == std::string::npos) {
    entry.mode = stripBlanks(line);
    return entry;
  }
  // A loaded entry can keep a leading blank (the editor trims only the list's ends),
  // so the mode word is compared without it.
  entry.mode = stripBlanks(line.substr(0, separator));
  entry.image = line.substr(separator + std::strlen(kSeparator));
  return entry;
}

}  // namespace

std::string wallpaperListPath() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.brisvel/brisvel.lst";
}

std::vector<Entry> parseWallpaperList(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Lists edited on other systems end their lines with CR LF. A line holding only a CR
    // stays an entry, as it is a row in the editor, so entry numbers agree with its list.
    if (line.back() == '\r') line.pop_back();
    entries.push_back(entryOf(line));
  }
  return entries;
}

bool readWallpaperList(const std::string& path, std::vector<Entry>& entries, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  entries = parseWallpaperList(text.str());
  return true;
}

}  // namespace marvot
