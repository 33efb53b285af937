// The browser's type filter: under a letter of the table exactly the file
// names whose text after the last "." is one of the listed words stay, in
// order; under any other text nothing changes. The first input byte is the
// filter letter (NUL for the empty filter), the rest is the list of names.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/listing.h"
#include "browser/state.h"
#include "fuzz/check.h"

namespace {

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\0', start);
    result.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return result;
    start = end + 1;
  }
}

std::set<std::string> words(const char* list) {
  std::istringstream in(list);
  std::set<std::string> result;
  for (std::string word; in >> word;) result.insert(word);
  return result;
}

std::string tailOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// A name passes when its tail is a listed word. A tail holding blanks is looked
// up as it stands, so "a.jpeg png" passes under "i" ("jpeg png" stands in the list).
bool passes(const std::string& tail, const std::set<std::string>& listed, const char* list) {
  if (tail.find(' ') == std::string::npos) return listed.count(tail) > 0;
  return std::string(list).find(' ' + tail + ' ') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Names come from ls, each ended by a NUL byte, the one byte no file name holds;
  // the input's line feeds stand for those ends and its NUL bytes for line feeds in
  // names, so the corpus reads one name per line.
  std::string names(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (char& c : names) c = c == '\n' ? '\0' : c == '\0' ? '\n' : c;
  browser::resetState();
  browser::Filter = data[0] == 0 ? std::string() : std::string(1, static_cast<char>(data[0]));
  browser::FILEs = names;
  browser::fSZ = -1;
  browser::options();
  const char* list = browser::extensionList(browser::Filter);
  if (!list) {
    fuzz::check(browser::FILEs == names && browser::fSZ == -1, "no list, nothing changes");
    return 0;
  }
  const std::vector<std::string> all = pieces(names);
  fuzz::check(browser::fSZ == static_cast<int>(all.size()), "fSZ counts every piece");
  const std::set<std::string> listed = words(list);
  std::string expected;
  for (const std::string& name : all) {
    if (passes(tailOf(name), listed, list)) expected += name + '\0';
  }
  fuzz::check(browser::FILEs == expected, "kept exactly the names with a listed extension");
  return 0;
}
