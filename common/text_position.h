#pragma once

#include <string>

// Text positions count from 1; 0 stands for "not found".
namespace common {

// 1-based position of the first occurrence of needle at or after start, 0 when absent.
size_t positionOf(const std::string& text, const std::string& needle, size_t start = 1);

// 1-based position of the last occurrence of needle, 0 when absent.
size_t lastPositionOf(const std::string& text, const std::string& needle);

// The characters from 1-based position on; the whole text for positions 0 and 1,
// the empty text past the end.
std::string restFrom(const std::string& text, size_t position);

// The first n characters; the whole text when n is negative or beyond its length.
std::string firstChars(const std::string& text, long n);

// The characters after the last blank; the whole text when it holds none.
std::string afterLastBlank(const std::string& text);

}  // namespace common
