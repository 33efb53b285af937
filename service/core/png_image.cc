#include "service/core/png_image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marvot {
namespace {

struct ReadState {
  int fd = -1;
  std::string failure;
};

// libpng's own handlers print to standard error; these keep the reason and stop the read.
void onError(png_structp png, png_const_charp message) {
  static_cast<ReadState*>(png_get_error_ptr(png))->failure = message;
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  const int fd = static_cast<ReadState*>(png_get_io_ptr(png))->fd;
  size_t done = 0;
  while (done < length) {
    const ssize_t count = read(fd, data + done, length - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) png_error(png, count == 0 ? "the file ends early" : std::strerror(errno));
    done += static_cast<size_t>(count);
  }
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Everything libpng may jump out of lives apart from objects with destructors.
bool readHeader(png_structp png, png_infop info, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palettes and small greys to 8-bit, a transparent colour to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

void readRows(png_structp png, unsigned char* pixels, size_t stride, int height, int passes) {
  if (setjmp(png_jmpbuf(png))) return;
  // Each pass of an interlaced file adds to the rows the ones before left.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) png_read_row(png, pixels + stride * y, nullptr);
}

}  // namespace

PixbufPtr decodeCutPng(int fd, std::string& reason) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  ReadState state;
  state.fd = fd;
  PngRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
  if (read.png) read.info = png_create_info_struct(read.png);
  if (!read.png || !read.info) {
    reason = "out of memory";
    return nullptr;
  }
  png_set_read_fn(read.png, &state, readBytes);
  int passes = 1;
  if (!readHeader(read.png, read.info, &passes)) {
    reason = state.failure;
    return nullptr;
  }
  const ImageSize size{static_cast<int>(png_get_image_width(read.png, read.info)),
                       static_cast<int>(png_get_image_height(read.png, read.info))};
  reason = sizeRefusal(size);
  if (!reason.empty()) return nullptr;
  const int channels = png_get_channels(read.png, read.info);
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, channels == 4, 8, size.width, size.height));
  if (!image || (channels != 3 && channels != 4) ||
      png_get_rowbytes(read.png, read.info) >
          static_cast<size_t>(gdk_pixbuf_get_rowstride(image.get()))) {
    reason = image ? "unexpected pixel layout" : "out of memory";
    return nullptr;
  }
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(image.get()));
  unsigned char* pixels = gdk_pixbuf_get_pixels(image.get());
  // The last row of a picture may be shorter than its stride.
  std::memset(pixels, 0,
              stride * static_cast<size_t>(size.height - 1) +
                  static_cast<size_t>(size.width) * static_cast<size_t>(channels));
  readRows(read.png, pixels, stride, size.height, passes);
  return image;
}

}  // namespace marvot
