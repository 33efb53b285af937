#include "scaler/source_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/png_end.h"
#include "common/unique_fd.h"

namespace scaler {
namespace {

using Bytes = const unsigned char*;

// Enough for every fixed header below, and for a PNM header with short comments.
constexpr size_t kHeadSize = 512;
// A JPEG whose frame header is not found within this many segments is left to the toolkit.
constexpr int kMaxJpegSegments = 256;
// The count field can say up to 65535, and each entry costs a read of its own, so this bounds the
// work.
constexpr unsigned kMaxTiffEntries = 4096;

// Numbers are put together byte by byte, so neither the machine's byte order nor the alignment of
// p matters: the bytes 01 02 give 258 here and 513 in little16.
unsigned big16(Bytes p) { return (p[0] << 8) | p[1]; }
unsigned long big32(Bytes p) { return (static_cast<unsigned long>(big16(p)) << 16) | big16(p + 2); }
unsigned little16(Bytes p) { return p[0] | (p[1] << 8); }
unsigned long little32(Bytes p) {
  return little16(p) | (static_cast<unsigned long>(little16(p + 2)) << 16);
}

// Fills the whole buffer or fails: pread may return less than asked, so the loop goes on from
// done, and meeting the end of the file first gives false.
bool readAt(int fd, off_t offset, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<ClaimedSize> pngSize(Bytes head, size_t size) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // IHDR has to be the first chunk, which puts its type at byte 12, the width at 16 and the height
  // at 20; 24 bytes reach just past the height.
  if (size < 24 || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4)) {
    return std::nullopt;
  }
  return ClaimedSize{static_cast<long long>(big32(head + 16)),
                     static_cast<long long>(big32(head + 20))};
}

std::optional<ClaimedSize> gifSize(Bytes head, size_t size) {
  if (size < 10 || (std::memcmp(head, "GIF87a", 6) && std::memcmp(head, "GIF89a", 6))) {
    return std::nullopt;
  }
  return ClaimedSize{little16(head + 6), little16(head + 8)};
}

std::optional<ClaimedSize> bmpSize(Bytes head, size_t size) {
  if (size < 26 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
  // A 12-byte DIB header holds 16-bit sides; any other is read as having signed 32-bit ones, the
  // height ending at byte 26.
  if (little32(head + 14) == 12) return ClaimedSize{little16(head + 18), little16(head + 20)};
  // Rows stored top-down give a negative height.
  const auto width = static_cast<std::int32_t>(little32(head + 18));
  const auto height = static_cast<std::int32_t>(little32(head + 22));
  // Widened before negating, as -2147483648 has no positive 32-bit counterpart; a height of -1080
  // becomes 1080.
  return ClaimedSize{width < 0 ? -static_cast<long long>(width) : width,
                     height < 0 ? -static_cast<long long>(height) : height};
}

// Huffman tables (0xc4), a reserved marker (0xc8) and arithmetic coding (0xcc) lie within the
// frame range but carry no picture size.
bool isFrameMarker(unsigned marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the segments up to the first frame header, reading only their lengths.
std::optional<ClaimedSize> jpegSize(int fd, Bytes head, size_t size) {
  if (size < 4 || head[0] != 0xff || head[1] != 0xd8) return std::nullopt;
  off_t at = 2;
  for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
    unsigned char bytes[9];
    if (!readAt(fd, at, bytes, 4) || bytes[0] != 0xff) return std::nullopt;
    const unsigned marker = bytes[1];
    if (marker == 0xff) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) return std::nullopt;  // image data before any frame
    if (isFrameMarker(marker)) {
      // One precision byte follows the marker and length, then the height at 5 and the width at 7,
      // hence the swapped order below.
      if (!readAt(fd, at, bytes, 9)) return std::nullopt;
      return ClaimedSize{big16(bytes + 7), big16(bytes + 5)};
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 2 + 2 + 16 = 20.
    at += 2 + big16(bytes + 2);
  }
  return std::nullopt;
}

// Reads a file front to back through one buffer.
class ByteReader {
 public:
  explicit ByteReader(int fd, off_t start) : fd_(fd), offset_(start) {}

  // The next byte, -1 at the end or on an error.
  int next() {
    if (at_ == size_ && !refill()) return -1;
    return buffer_[at_++];
  }

  // Moves just past the next byte equal to value; false when none is left.
  bool skipPast(unsigned char value) {
    for (;;) {
      if (at_ == size_ && !refill()) return false;
      const void* hit = std::memchr(buffer_ + at_, value, size_ - at_);
      if (hit) {
        at_ = static_cast<size_t>(static_cast<const unsigned char*>(hit) - buffer_) + 1;
        return true;
      }
      at_ = size_;
    }
  }

  void skip(size_t count) {
    const size_t buffered = size_ - at_;
    if (count <= buffered) {
      at_ += count;
      return;
    }
    // offset_ already lies past the buffered bytes, so only the rest is added: with 10 bytes
    // buffered, skipping 30 moves it by 20. Going past the end of the file shows only at the next
    // read.
    offset_ += static_cast<off_t>(count - buffered);
    at_ = size_ = 0;
  }

 private:
  bool refill() {
    const ssize_t n = pread(fd_, buffer_, sizeof buffer_, offset_);
    if (n <= 0) return false;
    offset_ += n;
    at_ = 0;
    size_ = static_cast<size_t>(n);
    return true;
  }

  int fd_;
  // Where the next refill reads, not the position of the next byte handed out.
  off_t offset_;
  unsigned char buffer_[65536];
  size_t at_ = 0;
  size_t size_ = 0;
};

// The marker after one or more 0xff bytes; -1 when something else stands there.
int readMarker(ByteReader& reader) {
  if (reader.next() != 0xff) return -1;
  int marker = reader.next();
  while (marker == 0xff) marker = reader.next();
  return marker;
}

// Skips entropy-coded data up to the marker that ends it.
int markerAfterScan(ByteReader& reader) {
  while (reader.skipPast(0xff)) {
    int marker = reader.next();
    while (marker == 0xff) marker = reader.next();
    // Within a scan, 0xff 0x00 stands for a data byte 0xff and 0xd0 to 0xd7 are restart markers,
    // so neither ends it. The -1 of a file that stops here passes the test and is returned as it
    // is.
    if (marker != 0x00 && (marker < 0xd0 || marker > 0xd7)) return marker;
  }
  return -1;
}

// True when the segments and scans of a JPEG lead to its end marker: the
// toolkit decodes a cut-off JPEG without complaint, filling the missing part.
bool jpegComplete(int fd) {
  ByteReader reader(fd, 2);
  int marker = readMarker(reader);
  while (marker >= 0) {
    if (marker == 0xd9) return true;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      marker = readMarker(reader);
      continue;
    }
    const int high = reader.next();
    const int low = reader.next();
    // At the end of the file low is -1, tested first so that a missing byte is never combined. A
    // length includes its own two bytes, so less than 2 is malformed and would make the skip below
    // wrap.
    if (low < 0 || ((high << 8) | low) < 2) return false;
    reader.skip(static_cast<size_t>(((high << 8) | low) - 2));
    // A scan's data follows its header with no length given, so its end must be searched for;
    // other segments lead straight to the next marker. A progressive JPEG comes through here once
    // per scan.
    marker = marker == 0xda ? markerAfterScan(reader) : readMarker(reader);
  }
  return false;
}

// True when a PNG file runs to its IEND chunk, or the file is no PNG.
bool pngComplete(int fd) {
  common::PngEnd end;
  unsigned char buffer[65536];
  off_t at = 0;
  while (!end.settled()) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    end.take(buffer, static_cast<size_t>(n));
    at += n;
  }
  return !end.cutShort();
}

std::optional<ClaimedSize> tiffSize(int fd, Bytes head, size_t size) {
  if (size < 8) return std::nullopt;
  const bool little = std::memcmp(head, "II*\0", 4) == 0;
  if (!little && std::memcmp(head, "MM\0*", 4) != 0) return std::nullopt;
  auto get16 = [little](Bytes p) { return little ? little16(p) : big16(p); };
  auto get32 = [little](Bytes p) { return little ? little32(p) : big32(p); };
  const off_t directory = static_cast<off_t>(get32(head + 4));
  unsigned char countBytes[2];
  if (!readAt(fd, directory, countBytes, 2)) return std::nullopt;
  const unsigned count = get16(countBytes);
  if (count > kMaxTiffEntries) return std::nullopt;
  ClaimedSize claimed;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char entry[12];
    if (!readAt(fd, directory + 2 + 12 * static_cast<off_t>(i), entry, 12)) return std::nullopt;
    const unsigned tag = get16(entry);
    const unsigned type = get16(entry + 2);
    // A 16-bit value fills the first two of the four value bytes in either byte order. Big-endian
    // 640 is stored as 02 80 00 00, which get32 would read as 41943040. Other types count as 0,
    // and so as no size.
    const long long value = type == 3 ? get16(entry + 8) : type == 4 ? get32(entry + 8) : 0;
    if (tag == 256) claimed.width = value;
    if (tag == 257) claimed.height = value;
  }
  if (claimed.width == 0 || claimed.height == 0) return std::nullopt;
  return claimed;
}

// Skips blanks and "#" comments of a PNM header, then reads one decimal number.
bool pnmNumber(Bytes head, size_t size, size_t& at, long long& number) {
  while (at < size && (std::isspace(head[at]) || head[at] == '#')) {
    if (head[at] == '#') {
      while (at < size && head[at] != '\n') ++at;
    } else {
      ++at;
    }
  }
  if (at >= size || !std::isdigit(head[at])) return false;
  number = 0;
  while (at < size && std::isdigit(head[at])) {
    // Stops long before number * 10 could overflow, however many digits the header holds.
    if (number > (1LL << 40)) return false;
    number = number * 10 + (head[at++] - '0');
  }
  return true;
}

std::optional<ClaimedSize> pnmSize(Bytes head, size_t size) {
  if (size < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6') return std::nullopt;
  size_t at = 2;
  ClaimedSize claimed;
  if (!pnmNumber(head, size, at, claimed.width) || !pnmNumber(head, size, at, claimed.height)) {
    return std::nullopt;
  }
  return claimed;
}

bool refuse(std::string* reason, const std::string& why) {
  if (reason) *reason = why;
  return false;
}

}  // namespace

bool sizeAllowed(long long width, long long height) {
  if (width < 1 || height < 1) return false;
  const std::uint64_t maxPixels = kMaxImageBytes / 4;
  // Dividing avoids a product that could overflow. The limit is 268435456 pixels: at height 20000
  // the quotient is 13421, so a width of 13421 passes and 13422 does not.
  return static_cast<std::uint64_t>(width) <= maxPixels / static_cast<std::uint64_t>(height);
}

std::optional<ClaimedSize> claimedSize(int fd) {
  unsigned char head[kHeadSize];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  if (n <= 0) return std::nullopt;
  const auto size = static_cast<size_t>(n);
  if (auto claimed = pngSize(head, size)) return claimed;
  if (auto claimed = jpegSize(fd, head, size)) return claimed;
  if (auto claimed = gifSize(head, size)) return claimed;
  if (auto claimed = bmpSize(head, size)) return claimed;
  if (auto claimed = tiffSize(fd, head, size)) return claimed;
  return pnmSize(head, size);
}

bool sourceLoadable(const std::string& path, std::string* reason) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return refuse(reason, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse(reason, "not a regular file");
  if (st.st_size == 0) return refuse(reason, "empty file");
  // O_NONBLOCK, in case the path was swapped for a FIFO since the stat.
  common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return refuse(reason, std::strerror(errno));
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return refuse(reason, "not a regular file");
  }
  const std::optional<ClaimedSize> claimed = claimedSize(fd.get());
  if (claimed && !sizeAllowed(claimed->width, claimed->height)) {
    return refuse(reason, "its header claims " + std::to_string(claimed->width) + " x " +
                              std::to_string(claimed->height) + " pixels, more than vendril makes");
  }
  unsigned char start[2];
  const bool isJpeg = readAt(fd.get(), 0, start, 2) && start[0] == 0xff && start[1] == 0xd8;
  if (isJpeg && !jpegComplete(fd.get())) return refuse(reason, "the JPEG data is cut short");
  if (!pngComplete(fd.get())) return refuse(reason, "the PNG data is cut short");
  return true;
}

}  // namespace scaler
