#pragma once

#include <string>

#include "service/core/image_file.h"

// PNG files cut short, through libpng itself: some builds of the image library decode a PNG
// only once it is whole and refuse one that ends early, where others show what it holds.
namespace marvot {

// The PNG open on fd (read from its start) as 8-bit RGB, with alpha where it has any, its
// rows as far as the file holds them and the rest black (transparent where there is
// alpha). Null with reason when not even its header can be read, or when sizeRefusal
// refuses its size.
PixbufPtr decodeCutPng(int fd, std::string& reason);

}  // namespace marvot
