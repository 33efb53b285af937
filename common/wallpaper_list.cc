#include "common/wallpaper_list.h"

#include <cstring>

#include "common/file_read.h"
#include "common/lines.h"
#include "common/text_position.h"
#include "common/trim.h"

namespace common {
namespace {

constexpr char kHeader[] =
    "\n###  Modes:  Scale, Stretch, Center, Tile\n\n"
    "#(Mode) : /(Path)/(ImageFile)\n\n";

std::string stripBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string withoutLineEnd(const std::string& line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// The value of one assignment: up to the closing quote, or up to a blank, tab,
// ";" or "#" when it is bare.
std::string assignedValue(const std::string& rest) {
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    // An unclosed quote is a syntax error to the shell, which then assigns nothing.
    const size_t close = rest.find(rest[0], 1);
    return close == std::string::npos ? "" : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find_first_of(" \t;#"));
}

}  // namespace

std::string listFileText(const std::string& list) { return kHeader + list + "\n"; }

std::string listEntries(const std::string& fileText) {
  std::string kept;
  forEachLine(fileText, [&kept](const std::string& line) {
    if (!line.empty() && line[0] != '#') kept += line + "\n";
  });
  std::string entries = trim(kept);
  // A first entry such as " #x" is a comment once its blank is trimmed, and a
  // saved list would lose it; it is dropped here already, for every reader alike.
  while (!entries.empty() && entries[0] == '#') {
    const size_t end = entries.find('\n');
    entries = end == std::string::npos ? std::string() : trim(entries.substr(end + 1));
  }
  return entries;
}

std::vector<std::string> entryLines(const std::string& fileText) {
  std::vector<std::string> lines;
  const std::string entries = listEntries(fileText);
  if (entries.empty()) return lines;
  forEachLine(entries, [&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

Entry entryOf(const std::string& line) {
  Entry entry;
  entry.line = line;
  const std::string text = withoutLineEnd(line);
  const size_t separator = text.find(kEntrySeparator);
  if (separator == std::string::npos) {
    entry.mode = stripBlanks(text);
    return entry;
  }
  // A loaded entry can keep a leading blank (only the list's ends are trimmed),
  // so the mode word is taken without it.
  entry.mode = stripBlanks(text.substr(0, separator));
  entry.image = text.substr(separator + std::strlen(kEntrySeparator));
  return entry;
}

std::vector<Entry> parseWallpaperList(const std::string& fileText) {
  std::vector<Entry> entries;
  for (const std::string& line : entryLines(fileText)) entries.push_back(entryOf(line));
  return entries;
}

std::string entryImagePath(const std::string& line) {
  const std::string text = withoutLineEnd(line);
  if (text.find(kEntrySeparator) == std::string::npos) return afterLastBlank(text);
  return entryOf(line).image;
}

std::string wallpaperListPath(const std::string& home) { return home + "/.brisvel/brisvel.lst"; }

bool readWallpaperList(const std::string& path, std::vector<Entry>& entries, std::string& error) {
  std::string text, reason;
  if (!readWholeFile(path, text, &reason)) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  entries = parseWallpaperList(text);
  return true;
}

std::string settingsPath(const std::string& home) { return home + "/.desktop.conf"; }

std::string settingValue(const std::string& settingsText, const std::string& name) {
  const std::string assignment = name + "=";
  std::string value;
  forEachLine(settingsText, [&](const std::string& line) {
    const std::string text = withoutLineEnd(line);
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text.compare(start, assignment.size(), assignment) != 0)
      return;
    value = assignedValue(text.substr(start + assignment.size()));
  });
  return value;
}

std::string runSwitch(const std::string& settingsText) { return settingValue(settingsText, "Run"); }

std::string readRunSwitch(const std::string& path) {
  std::string text;
  if (!readWholeFile(path, text)) return "";
  return trim(runSwitch(text));
}

}  // namespace common
