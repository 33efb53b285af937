// The 1-based text-position helpers against their plain definitions. The input
// is a text and, after a NUL byte, a needle; a number n is read from the needle.
#include <cstdint>
#include <string>

#include "common/text_position.h"
#include "fuzz/check.h"

namespace {

// Positions count from 1 and 0 means absent, hence the - 1 wherever one becomes a string index.
// For "abcab" and "ab", first is 1, last is 4, and a search from 5 must give 0.
void checkPositions(const std::string& text, const std::string& needle) {
  const size_t first = common::positionOf(text, needle);
  const size_t last = common::lastPositionOf(text, needle);
  if (first == 0) {
    fuzz::check(text.find(needle) == std::string::npos, "positionOf 0 only when absent");
    fuzz::check(last == 0, "lastPositionOf 0 exactly when positionOf is 0");
    return;
  }
  fuzz::check(first <= last, "first occurrence not after the last");
  fuzz::check(text.compare(first - 1, needle.size(), needle) == 0, "needle at positionOf");
  fuzz::check(text.compare(last - 1, needle.size(), needle) == 0, "needle at lastPositionOf");
  // An empty needle matches at any position, so it is excused from this property.
  fuzz::check(common::positionOf(text, needle, last + 1) == 0 || needle.empty(),
              "nothing after the last occurrence");
  fuzz::check(common::positionOf(text, needle, first) == first, "search from a hit finds it");
}

// The last position still inside the text gives one character: "abc" from 3 is "c", from 4 it is
// empty.
void checkRest(const std::string& text, size_t position) {
  const std::string rest = common::restFrom(text, position);
  if (position <= 1) {
    fuzz::check(rest == text, "restFrom 0 and 1 give the whole text");
  } else if (position > text.size()) {
    fuzz::check(rest.empty(), "restFrom past the end is empty");
  } else {
    fuzz::check(rest == text.substr(position - 1), "restFrom is the suffix");
  }
}

// A negative n asks for the whole text, as does an n equal to the length.
void checkFirst(const std::string& text, long n) {
  const std::string head = common::firstChars(text, n);
  if (n < 0 || static_cast<size_t>(n) >= text.size()) {
    fuzz::check(head == text, "firstChars out of range gives the whole text");
  } else {
    fuzz::check(head == text.substr(0, static_cast<size_t>(n)), "firstChars is the prefix");
  }
}

void checkAfterLastBlank(const std::string& text) {
  const std::string tail = common::afterLastBlank(text);
  fuzz::check(tail.find(' ') == std::string::npos, "no blank after the last blank");
  fuzz::check(tail.size() <= text.size(), "afterLastBlank never grows");
  fuzz::check(text.compare(text.size() - tail.size(), tail.size(), tail) == 0, "a suffix");
  if (text.find(' ') == std::string::npos) {
    fuzz::check(tail == text, "whole text when it holds no blank");
  } else {
    // The index cannot wrap: the text holds a blank and the tail does not, so the tail is shorter.
    // For "a " the tail is empty and the blank looked at is the last character.
    fuzz::check(text[text.size() - tail.size() - 1] == ' ', "cut right after a blank");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [text, needle] = fuzz::splitAtNul(data, size);
  checkPositions(text, needle);
  long n = 0;
  // At most two bytes, high byte first, so 0x01 0x02 gives 258 and n stays within 65535. Reading
  // them as unsigned char keeps bytes above 0x7f from counting as negative.
  for (unsigned char c : needle.substr(0, 2)) n = n * 256 + c;
  // The top bit of the first byte also serves as the sign without being taken out of the value:
  // 0x80 0x05 gives -32773.
  if (!needle.empty() && needle[0] & 0x80) n = -n;
  // restFrom takes an unsigned position, so it gets the magnitude, while checkFirst gets n with
  // its sign to reach the negative case.
  checkRest(text, static_cast<size_t>(n < 0 ? -n : n));
  checkFirst(text, n);
  checkAfterLastBlank(text);
  checkAfterLastBlank(needle);
  return 0;
}
