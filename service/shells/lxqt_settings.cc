/*
 * Looks up and edits single keys in INI text held in memory; reading and writing the file is left
 * to the caller. Lookup and edit both split the text into lines and find the group's range, so
 * they agree on which lines belong to it. The edit then joins the lines again, while decoding a
 * quoted path is a separate step on a value already looked up.
 */
#include "service/shells/lxqt_settings.h"

#include <vector>

namespace marvot::shells::lxqt {
namespace {

// Blank lines are kept as empty strings, but a final newline adds none: "a\nb\n" gives "a" and
// "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

bool isGroupLine(const std::string& line) { return !line.empty() && line[0] == '['; }

bool isKeyLine(const std::string& line, const std::string& key) {
  // The "=" must follow the key directly, so "WallpaperMode=fit" is no match for "Wallpaper": its
  // character 9 is "M". The size check keeps that index in range.
  return line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
         line[key.size()] == '=';
}

// The lines of [group]: from its header's next line to the next header; npos when absent.
void groupRange(const std::vector<std::string>& lines, const std::string& group, size_t& begin,
                size_t& end) {
  // The range excludes end: for "[A]", "x=1", "[B]" and group A, begin is 1 and end is 2. Only the
  // first header with the name counts.
  begin = end = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (begin == std::string::npos) {
      if (lines[i] == "[" + group + "]") begin = i + 1;
    } else if (isGroupLine(lines[i])) {
      end = i;
      return;
    }
  }
  if (begin != std::string::npos) end = lines.size();
}

}  // namespace

bool iniValue(const std::string& text, const std::string& group, const std::string& key,
              std::string& value) {
  const std::vector<std::string> lines = splitLines(text);
  size_t begin, end;
  groupRange(lines, group, begin, end);
  // The first matching line wins; value is left untouched when there is none.
  for (size_t i = begin; begin != std::string::npos && i < end; ++i)
    if (isKeyLine(lines[i], key)) {
      value = lines[i].substr(key.size() + 1);
      return true;
    }
  return false;
}

std::string withIniValue(const std::string& text, const std::string& group, const std::string& key,
                         const std::string* value) {
  std::vector<std::string> lines = splitLines(text);
  size_t begin, end;
  groupRange(lines, group, begin, end);
  if (begin == std::string::npos) {
    if (value) {
      // A blank line parts the new group from what precedes it, unless the text is empty or
      // already ends with one.
      if (!lines.empty() && !lines.back().empty()) lines.push_back("");
      lines.push_back("[" + group + "]");
      lines.push_back(key + "=" + *value);
    }
  } else {
    // The loop goes on after a match, so a repeated key is changed or removed on each of its
    // lines.
    bool done = false;
    for (size_t i = begin; i < end; ++i) {
      if (!isKeyLine(lines[i], key)) continue;
      if (value) {
        lines[i] = key + "=" + *value;
      } else {
        lines.erase(lines.begin() + static_cast<long>(i));
        --end;
        // The next line has moved into slot i and must still be looked at. The header precedes the
        // range, so i is at least 1 and cannot wrap.
        --i;
      }
      done = true;
    }
    if (!done && value) {
      // After the group's last setting, before the blank lines that part it from the next.
      size_t at = end;
      while (at > begin && lines[at - 1].empty()) --at;
      lines.insert(lines.begin() + static_cast<long>(at), key + "=" + *value);
    }
  }
  std::string out;
  // Each line gets a newline, so text that lacked a final one gains it.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string iniPath(const std::string& raw) {
  // The size check keeps a lone quote from passing as both the opening and the closing one.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string path;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    // Drops the backslash and takes the next character as it is, provided that character comes
    // before the closing quote.
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    path += raw[i];
  }
  return path;
}

}  // namespace marvot::shells::lxqt
