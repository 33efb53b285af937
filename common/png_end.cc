/*
 * Works as a state machine: take checks the eight signature bytes, then alternates between
 * collecting an eight-byte chunk header and skipping what follows it. Its place is kept in the
 * members, so the file may arrive in pieces of any size.
 */
#include "common/png_end.h"

#include <algorithm>
#include <cstring>

namespace common {

void PngEnd::take(const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count && !ended_;) {
    if (skip_ > 0) {
      const size_t step = static_cast<size_t>(std::min<unsigned long long>(skip_, count - i));
      // A chunk with 13 data bytes gives skip_ 17; with 10 bytes at hand, 7 are left for the next
      // call.
      skip_ -= step;
      i += step;
      continue;
    }
    header_[have_++] = bytes[i++];
    if (signature_) {
      if (have_ == sizeof kSignature) {
        png_ = std::memcmp(header_, kSignature, sizeof kSignature) == 0;
        ended_ = !png_;
        signature_ = false;
        have_ = 0;
      }
    } else if (have_ == 8) {
      // Length, type; then the data and a four-byte check sum.
      skip_ = (static_cast<unsigned long long>(header_[0]) << 24 | header_[1] << 16 |
               header_[2] << 8 | header_[3]) +
              4;
      ended_ = std::memcmp(header_ + 4, "IEND", 4) == 0;
      have_ = 0;
    }
  }
}

}  // namespace common
