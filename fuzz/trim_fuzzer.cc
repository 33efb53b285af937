// common::trim must return the input less its outer blanks, and nothing else.
#include <cstdint>
#include <string>

#include "common/trim.h"
#include "fuzz/check.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = common::trim(text);
  fuzz::check(trimmed.size() <= text.size(), "trim never grows");
  fuzz::check(text.find(trimmed) != std::string::npos, "trim keeps a piece of the text");
  // An empty string is found in any text, so the two checks above cannot catch a trim that dropped
  // too much. Returning here also keeps front() and back() off an empty string.
  if (trimmed.empty()) {
    for (char c : text) fuzz::check(isBlank(c), "trim empties only blank texts");
    return 0;
  }
  fuzz::check(!isBlank(trimmed.front()) && !isBlank(trimmed.back()), "no blank at either end");
  // Never npos here, since trimmed is a piece of text that starts with a non-blank. For " a b "
  // first is 1 and compare(1, 3, "a b") gives 0.
  const size_t first = text.find_first_not_of(" \t\r\n");
  fuzz::check(text.compare(first, trimmed.size(), trimmed) == 0, "inside kept whole");
  fuzz::check(common::trim(trimmed) == trimmed, "trim is idempotent");
  return 0;
}
