#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What vendril checks before the toolkit reads a source or makes an image: a
// source must be a regular file, and no image may need more memory than a
// sane limit, whatever its header claims.
namespace scaler {

// The most memory one image of 4 bytes per pixel may take: 16384 x 16384 pixels.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;

// True when both sides are at least 1 and width x height x 4 bytes fit kMaxImageBytes.
bool sizeAllowed(long long width, long long height);

struct ClaimedSize {
  long long width = 0;
  long long height = 0;
};

// The size the header of a PNG, JPEG, GIF, BMP, TIFF or PNM file at fd claims;
// nothing for other or unreadable content.
std::optional<ClaimedSize> claimedSize(int fd);

// True when path leads (after links) to a non-empty regular file whose header,
// when vendril knows its format, claims an allowed size, and which, when it is
// a JPEG or PNG, runs to its end marker or chunk. Never blocks on a FIFO. Otherwise false, with
// the reason as one short phrase in reason when it is given.
bool sourceLoadable(const std::string& path, std::string* reason = nullptr);

}  // namespace scaler
