#include "editor/list_ops.h"

#include <cstdio>
#include <vector>

#include "common/trim.h"

namespace editor {
namespace {

// Every LF separates two lines; the empty text has none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The argument checks shared by the three operations: they report and go on.
std::vector<std::string> checkedLines(const std::string& text, int n) {
  if (text.empty() || n < 0) ARGERR();
  std::vector<std::string> lines = splitLines(text);
  if (n > static_cast<long>(lines.size()) - 1) ARGERR();
  return lines;
}

// Writes out lines in order, swapping lines first and first + 1 when both exist.
std::string joinSwapped(const std::vector<std::string>& lines, long first) {
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (first >= 0 && static_cast<long>(i) == first && i + 1 < lines.size()) {
      result += lines[i + 1] + "\n" + lines[i] + "\n";
      ++i;
    } else {
      result += lines[i] + "\n";
    }
  }
  return common::trim(result);
}

}  // namespace

std::string ARGERR() {
  std::fputs("\n###  ERROR:  Incorrect arguments.\n\n", stdout);
  std::fflush(stdout);
  return std::string();
}

std::string DELNUM(const std::string& text, int n) {
  const std::vector<std::string> lines = checkedLines(text, n);
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (static_cast<long>(i) != n) result += lines[i] + "\n";
  }
  return common::trim(result);
}

std::string UPNUM(const std::string& text, int n) {
  return joinSwapped(checkedLines(text, n), static_cast<long>(n) - 1);
}

std::string DNNUM(const std::string& text, int n) { return joinSwapped(checkedLines(text, n), n); }

}  // namespace editor
