// The list's line operations against their definition by lines, on any text
// and index, and the list-level promises they keep: Up undoes Down, Remove
// takes exactly one entry. The first four input bytes are the index, the rest
// the text. ARGERR's messages go to standard output, which the runs close.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "editor/list_ops.h"
#include "fuzz/check.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return common::trim(text);
}

std::string withoutLine(std::vector<std::string> lines, long n) {
  if (n >= 0 && n < static_cast<long>(lines.size())) lines.erase(lines.begin() + n);
  return joined(lines);
}

// Lines first and first + 1 change places when both exist.
std::string swapped(std::vector<std::string> lines, long first) {
  if (first >= 0 && first + 1 < static_cast<long>(lines.size())) {
    std::swap(lines[first], lines[first + 1]);
  }
  return joined(lines);
}

// True when no line has blanks at its ends, so trimming a result never cuts into a line.
bool linesAreClean(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.empty() || common::trim(line) != line) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t n = 0;
  std::memcpy(&n, data, sizeof n);
  // Mostly small indexes, where the lines are; now and then any int.
  if (n & 0x40000000) n %= 8;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::vector<std::string> lines = linesOf(text);

  fuzz::check(editor::DELNUM(text, n) == withoutLine(lines, n), "DELNUM by its definition");
  fuzz::check(editor::UPNUM(text, n) == swapped(lines, static_cast<long>(n) - 1),
              "UPNUM by its definition");
  fuzz::check(editor::DNNUM(text, n) == swapped(lines, n), "DNNUM by its definition");

  const std::string list = common::listEntries(text);
  const std::vector<std::string> entries = linesOf(list);
  if (!linesAreClean(entries) || n < 0 || n >= static_cast<long>(entries.size())) return 0;
  fuzz::check(linesOf(editor::DELNUM(list, n)).size() == entries.size() - 1,
              "Remove takes exactly one entry");
  if (n + 1 < static_cast<long>(entries.size())) {
    fuzz::check(editor::UPNUM(editor::DNNUM(list, n), n + 1) == list, "Up undoes Down");
  }
  return 0;
}
