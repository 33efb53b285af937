#pragma once

#include <string>

namespace common {

// Calls visit with each piece of text between line feeds, empty pieces and the
// last one included, so every LF separates two pieces.
template <typename Visit>
void forEachLine(const std::string& text, Visit visit) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace common
