#pragma once

#include "service/core/image_file.h"

// The scale a JPEG is decoded at before it is averaged down to the size shown: libjpeg
// decodes at any M/8 of the stored size (M = 1 to 16), skipping most of the inverse
// transform's work and all the colour conversion of the pixels it leaves out.
namespace marvot {

// Eighths of the stored size to decode a picture of size stored at, so that it is at
// least wanted on both sides: 8 when wanted is not smaller than stored, otherwise the
// smallest scale that suffices.
int decodeEighths(ImageSize stored, ImageSize wanted);

// The side libjpeg gives a stored side decoded at eighths / 8: rounded up.
int scaledSide(int side, int eighths);

}  // namespace marvot
