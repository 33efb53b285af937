/*
 * Finds and cuts text by 1-based positions, converting to the string's 0-based offsets on entry
 * and back on return. That leaves 0 free for "not found".
 */
#include "common/text_position.h"

namespace common {

size_t positionOf(const std::string& text, const std::string& needle, size_t start) {
  const size_t from = start == 0 ? 0 : start - 1;
  if (from > text.size()) return 0;
  const auto found = text.find(needle, from);
  return found == std::string::npos ? 0 : found + 1;
}

size_t lastPositionOf(const std::string& text, const std::string& needle) {
  const auto found = text.rfind(needle);
  return found == std::string::npos ? 0 : found + 1;
}

std::string restFrom(const std::string& text, size_t position) {
  const size_t from = position == 0 ? 0 : position - 1;
  if (from >= text.size()) return std::string();
  return text.substr(from);
}

std::string firstChars(const std::string& text, long n) {
  if (n < 0 || static_cast<size_t>(n) >= text.size()) return text;
  return text.substr(0, static_cast<size_t>(n));
}

std::string afterLastBlank(const std::string& text) {
  // In "a bc" the blank is at 2, so the rest starts at 3, "bc"; without a blank, 0 + 1 selects the
  // whole text.
  return restFrom(text, lastPositionOf(text, " ") + 1);
}

}  // namespace common
