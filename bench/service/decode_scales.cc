// decode_scales ROUNDS PHOTO [DECODERS] WxH...: for each size, the photo decoded at every scale of
// eighths that suffices (the smallest the rule picks, and the larger ones up to 8/8) and
// averaged down to exactly that size, as a cold show decodes it: the median time of
// ROUNDS rounds on one decoder and on DECODERS (urgentDecoders() by default), the scales of a round
// taken in turn, and the PSNR of the result against a full-size decode (accurate transform, smooth
// chroma) averaged down to the same size. One line per (size, scale), the last field
// "chosen" for the scale the service decodes at, "-" for the others:
//   WxH eighths ms-one-decoder ms-decoders decoders psnr-dB chosen
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/core/decode_scale.h"
#include "service/core/image_file.h"
#include "service/core/shrink.h"

namespace {

using marvot::ImageSize;
using marvot::PixbufPtr;

double nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double psnr(const GdkPixbuf* a, const GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  const guchar* pa = gdk_pixbuf_read_pixels(a);
  const guchar* pb = gdk_pixbuf_read_pixels(b);
  const int sa = gdk_pixbuf_get_rowstride(a), sb = gdk_pixbuf_get_rowstride(b);
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) {
      const double d = double(pa[size_t(y) * sa + x]) - pb[size_t(y) * sb + x];
      sum += d * d;
    }
  const double mse = sum / (double(width) * height * 3);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The smallest of all eighths that gives at least size.
int smallestScale(ImageSize stored, ImageSize size) {
  int eighths = 1;
  while (eighths < 8 && (marvot::scaledSide(stored.width, eighths) < size.width ||
                         marvot::scaledSide(stored.height, eighths) < size.height))
    ++eighths;
  return eighths;
}

PixbufPtr decodeAt(const std::string& path, ImageSize size, int eighths, int decoders) {
  marvot::LoadOptions options;
  options.decoders = decoders;
  options.eighths = eighths;
  std::string error;
  PixbufPtr image = marvot::loadImage(
      path, [size](ImageSize) { return size; }, error, options);
  if (!image) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROUNDS PHOTO [DECODERS] WxH...\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const std::string path = argv[2];
  std::string error;
  const PixbufPtr full = marvot::loadImage(path, error);
  if (!full) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const ImageSize stored{gdk_pixbuf_get_width(full.get()), gdk_pixbuf_get_height(full.get())};
  int first = 3;
  int decoders = marvot::urgentDecoders();
  if (std::string(argv[3]).find('x') == std::string::npos) decoders = std::atoi(argv[first++]);
  for (int i = first; i < argc; ++i) {
    ImageSize size;
    if (std::sscanf(argv[i], "%dx%d", &size.width, &size.height) != 2) return 2;
    const PixbufPtr reference = marvot::shrinkImage(full.get(), size.width, size.height);
    const int chosen = marvot::decodeEighths(stored, size);
    std::vector<int> scales;
    for (int eighths = smallestScale(stored, size); eighths <= 8; ++eighths)
      scales.push_back(eighths);
    std::vector<std::vector<double>> one(scales.size()), many(scales.size());
    for (int round = 0; round < rounds; ++round)
      for (size_t k = 0; k < scales.size(); ++k) {
        const size_t s = (k + round) % scales.size();
        double start = nowMs();
        decodeAt(path, size, scales[s], 1);
        one[s].push_back(nowMs() - start);
        start = nowMs();
        decodeAt(path, size, scales[s], decoders);
        many[s].push_back(nowMs() - start);
      }
    for (size_t s = 0; s < scales.size(); ++s) {
      const PixbufPtr image = decodeAt(path, size, scales[s], 1);
      std::printf("%dx%d %d %.1f %.1f %d %.2f %s\n", size.width, size.height, scales[s],
                  median(one[s]), median(many[s]), decoders, psnr(image.get(), reference.get()),
                  scales[s] == chosen ? "chosen" : "-");
    }
  }
  return 0;
}
