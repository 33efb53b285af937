/*
 * Runs the built program as a child process and reads back the headers of the image files it
 * wrote. The header readers work straight on the bytes, without an image library, so they check
 * the output independently. readHeader picks the reader by the leading bytes and makes sure the
 * fixed fields are present before it hands over a bare pointer.
 */
#include "tests/scaler/vendril_run.h"

#include <fstream>

#include "common/command.h"
#include "tests/support/temp_dir.h"

namespace scalertest {
namespace {

using Bytes = const unsigned char*;

long big16(Bytes p) { return (p[0] << 8) | p[1]; }
long big32(Bytes p) { return (big16(p) << 16) | big16(p + 2); }
long little16(Bytes p) { return p[0] | (p[1] << 8); }
long little32(Bytes p) { return little16(p) | (little16(p + 2) << 16); }

FileHeader pngHeader(Bytes p) { return {"png", big32(p + 16), big32(p + 20)}; }

FileHeader jpegHeader(const std::string& data) {
  Bytes p = reinterpret_cast<Bytes>(data.data());
  // The bound covers the last byte read below, at + 8. Each round moves on by at least two, so the
  // walk ends even on a zero length.
  for (size_t at = 2; at + 9 <= data.size();) {
    const unsigned marker = p[at + 1];
    if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
      return {"jpeg", big16(p + at + 7), big16(p + at + 5)};
    }
    // The length counts itself but not the two marker bytes: a segment of length 6 at offset 2
    // leads to offset 10.
    at += 2 + static_cast<size_t>(big16(p + at + 2));
  }
  return {};
}

FileHeader tiffHeader(Bytes p, size_t size) {
  const size_t directory = static_cast<size_t>(little32(p + 4));
  FileHeader header{"tiff", 0, 0};
  const long count = little16(p + directory);
  // Entry i ends at directory + 2 + 12 * (i + 1), which must lie within the file.
  for (long i = 0; i < count && directory + 14 + 12 * i <= size; ++i) {
    Bytes entry = p + directory + 2 + 12 * i;
    const long value = little16(entry + 2) == 3 ? little16(entry + 8) : little32(entry + 8);
    if (little16(entry) == 256) header.width = value;
    if (little16(entry) == 257) header.height = value;
  }
  return header;
}

FileHeader icoHeader(Bytes p) {
  // One byte per side; 0 stands for 256.
  return {"ico", p[6] ? p[6] : 256, p[7] ? p[7] : 256};
}

}  // namespace

Result runVendril(const std::vector<std::string>& args) {
  testsupport::TempDir dir;
  // The shell only sends standard error to a file; every argument stays whole.
  std::vector<std::string> argv = {"/bin/sh", "-c", "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"",
                                   VENDRIL_PATH, dir / "errors"};
  argv.insert(argv.end(), args.begin(), args.end());
  const common::Captured captured = common::captureProgram(argv);
  return {captured.status, captured.output, testsupport::readFile(dir / "errors")};
}

// Red rises with the column, green with the row, and blue with both.
void writePpm(const std::string& path, int width, int height) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      data += static_cast<char>(x * 255 / width);
      data += static_cast<char>(y * 255 / height);
      data += static_cast<char>((x + y) % 256);
    }
  }
  testsupport::writeFile(path, data);
}

FileHeader readHeader(const std::string& path) {
  const std::string data = testsupport::readFile(path);
  Bytes p = reinterpret_cast<Bytes>(data.data());
  const size_t size = data.size();
  if (size >= 24 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return pngHeader(p);
  if (size >= 4 && p[0] == 0xff && p[1] == 0xd8) return jpegHeader(data);
  if (size >= 26 && data.compare(0, 2, "BM") == 0) {
    // The cast to int brings back the sign, as a height may be negative for rows stored top-down.
    return {"bmp", little32(p + 18), std::labs(static_cast<int>(little32(p + 22)))};
  }
  // These signatures contain zero bytes, so they need a length; a plain literal would end at the
  // first zero.
  if (size >= 8 && data.compare(0, 4, std::string("II*\0", 4)) == 0) return tiffHeader(p, size);
  if (size >= 22 && data.compare(0, 4, std::string("\0\0\1\0", 4)) == 0) return icoHeader(p);
  return {};
}

}  // namespace scalertest
