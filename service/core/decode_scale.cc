#include "service/core/decode_scale.h"

namespace marvot {

int scaledSide(int side, int eighths) {
  return static_cast<int>((static_cast<long long>(side) * eighths + 7) / 8);
}

// Only 1/8, 1/4, 1/2 and 1/1: libjpeg-turbo has vector code for the inverse transforms of
// those alone, and the others (3/8, 5/8, 6/8, 7/8), though they make fewer pixels, took
// longer than the next of these above them for 6000x4000 photos in both chroma layouts,
// on one decoder and on four (bench/service/decode_scales).
int decodeEighths(ImageSize stored, ImageSize wanted) {
  for (int eighths : {1, 2, 4})
    if (scaledSide(stored.width, eighths) >= wanted.width &&
        scaledSide(stored.height, eighths) >= wanted.height)
      return eighths;
  return 8;
}

}  // namespace marvot
