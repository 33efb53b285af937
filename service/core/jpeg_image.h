#pragma once

#include <string>

#include "service/core/image_file.h"

// JPEG files through libjpeg itself, whose scaled decoding skips most of the work when a
// photo is shown smaller than it was taken.
namespace marvot {

enum class JpegOutcome {
  kDecoded,     // image holds the picture
  kCutShort,    // image holds the picture as far as the file went, the rest as decoded from none
  kNotHandled,  // not a JPEG this path reads (another format, CMYK); nothing was consumed
  kFailed,      // a JPEG that cannot be read; reason says why
};

// True when the bytes begin as a JPEG file does.
bool looksLikeJpeg(const unsigned char* bytes, size_t length);

// Decodes the JPEG open on fd (read from its start) as opaque RGB, upright by its
// orientation tag, at the scale decodeEighths chooses for what needed asks for (or the
// options' eighths), then reduced by area averaging to exactly that when it is
// smaller than the picture on both sides. An upright picture of the size of the options'
// view is decoded into that view; a large one in bands on up to the options' decoders.
// A picture that sizeRefusal refuses at its stored size fails before anything is decoded,
// whatever size is needed.
JpegOutcome decodeJpeg(int fd, const NeededSize& needed, const LoadOptions& options,
                       PixbufPtr& image, std::string& reason);

}  // namespace marvot
