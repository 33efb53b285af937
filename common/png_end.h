#pragma once

#include <cstddef>

// Follows the chunks of a PNG file as its bytes go by: a complete one ends with its IEND
// chunk. Image libraries differ on a file cut short before it: one shows what the file
// holds without a word, another refuses it, and a third does either, by where it was cut.
namespace common {

class PngEnd {
 public:
  void take(const unsigned char* bytes, size_t count);
  // Whether this was a PNG file whose bytes so far end before its IEND chunk.
  bool cutShort() const { return png_ && !ended_; }
  // Whether more bytes can change nothing: the IEND chunk was seen, or this is no PNG.
  bool settled() const { return ended_; }

 private:
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header_[8] = {};
  size_t have_ = 0;
  unsigned long long skip_ = 0;
  bool signature_ = true, png_ = false, ended_ = false;
};

}  // namespace common
