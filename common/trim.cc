/*
 * Trims both ends; all-blank text returns early, because substr would throw if given npos as its
 * start.
 */
#include "common/trim.h"

namespace common {

std::string trim(const std::string& text) {
  static const char kBlanks[] = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace common
