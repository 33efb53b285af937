#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// What the fuzz targets share: a failed property ends the run so libFuzzer
// keeps the input as a crash, and a way to cut one input into several parts.
namespace fuzz {

// Aborts with what when ok is false.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// Splits data at its first NUL byte: the part before and the part after it
// (the whole input and the empty text when there is none).
inline std::pair<std::string, std::string> splitAtNul(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nul = text.find('\0');
  if (nul == std::string::npos) return {text, std::string()};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

}  // namespace fuzz
