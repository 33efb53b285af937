#include "service/core/png_image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marvot {
namespace {

constexpr size_t kReadBytes = 1 << 16;

// libpng's progressive reader takes the file in whatever pieces it comes in and hands over
// each row as soon as it is decoded, so a file cut anywhere gives all the rows it holds.
struct Decoding {
  PixbufPtr image;
  std::string failure;
};

// libpng's own handlers print to standard error; these keep the reason and stop the read.
void onError(png_structp png, png_const_charp message) {
  static_cast<Decoding*>(png_get_error_ptr(png))->failure = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onInfo(png_structp png, png_infop info) {
  Decoding& decoding = *static_cast<Decoding*>(png_get_progressive_ptr(png));
  png_set_expand(png);  // palettes and small greys to 8-bit, a transparent colour to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const ImageSize size{static_cast<int>(png_get_image_width(png, info)),
                       static_cast<int>(png_get_image_height(png, info))};
  // Straight into the record: libpng's jump would skip a local string's destructor.
  decoding.failure = sizeRefusal(size);
  if (!decoding.failure.empty()) png_longjmp(png, 1);
  const int channels = png_get_channels(png, info);
  if (channels != 3 && channels != 4) png_error(png, "unexpected pixel layout");
  decoding.image.reset(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, channels == 4, 8, size.width, size.height));
  if (!decoding.image) png_error(png, "out of memory");
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(decoding.image.get()));
  // The last row of a picture may be shorter than its stride.
  std::memset(gdk_pixbuf_get_pixels(decoding.image.get()), 0,
              stride * static_cast<size_t>(size.height - 1) +
                  static_cast<size_t>(size.width) * static_cast<size_t>(channels));
}

void onRow(png_structp png, png_bytep row, png_uint_32 number, int) {
  Decoding& decoding = *static_cast<Decoding*>(png_get_progressive_ptr(png));
  if (!row || !decoding.image ||
      number >= static_cast<png_uint_32>(gdk_pixbuf_get_height(decoding.image.get())))
    return;
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(decoding.image.get()));
  // Each pass of an interlaced file adds to what the passes before left in the row.
  png_progressive_combine_row(png, gdk_pixbuf_get_pixels(decoding.image.get()) + stride * number,
                              row);
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng may jump out of here; nothing with a destructor lives in between.
bool feed(png_structp png, png_infop info, unsigned char* bytes, size_t count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_process_data(png, info, bytes, count);
  return true;
}

}  // namespace

PixbufPtr decodeCutPng(int fd, std::string& reason) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  Decoding decoding;
  PngRead decoder;
  decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoding, onError, onWarning);
  if (decoder.png) decoder.info = png_create_info_struct(decoder.png);
  if (!decoder.png || !decoder.info) {
    reason = "out of memory";
    return nullptr;
  }
  png_set_progressive_read_fn(decoder.png, &decoding, onInfo, onRow, nullptr);
  unsigned char buffer[kReadBytes];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      decoding.failure = std::strerror(errno);
      break;
    }
    if (count == 0 || !feed(decoder.png, decoder.info, buffer, static_cast<size_t>(count))) break;
  }
  // Rows decoded before an error in the data are shown as those before the file's end are.
  if (!decoding.image) reason = decoding.failure.empty() ? "the file ends early" : decoding.failure;
  return std::move(decoding.image);
}

}  // namespace marvot
