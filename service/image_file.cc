/*
 * Turns an image file into an upright, opaque RGB pixbuf. loadImage first tries to open the file,
 * then checks the dimensions GDK-Pixbuf reports, and only then decodes, so an oversized image is
 * refused before its pixels take memory. The decoded image is rotated by its embedded orientation
 * and flattened over black; each failure returns null with a message in error.
 */
#include "service/image_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace marvot {
namespace {

// 16384 × 8192: larger images would need gigabytes before the first pixel is shown.
constexpr long long kMaxPixels = 1LL << 27;

// Frees the GError on every way out of loadImage, after its message has been copied into error.
struct ErrorFree {
  GError* error = nullptr;
  ~ErrorFree() {
    if (error) g_error_free(error);
  }
};

// The open() error is clearer than a loader's for a missing or forbidden file.
bool readable(const std::string& path, std::string& error) {
  common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    error = "cannot read image " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool sizeAcceptable(const std::string& path, std::string& error) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
    error = "cannot read image " + path + ": not an image in a known format";
    return false;
  }
  // Widening before the multiplication keeps large sides from overflowing int. Exactly 16384x8192
  // still passes; 16384x8193 does not.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels) {
    error = "cannot read image " + path + ": " + std::to_string(width) + "x" +
            std::to_string(height) + " pixels is too large";
    return false;
  }
  return true;
}

// An opaque copy: alpha composited over black, everything else as it was.
PixbufPtr opaque(PixbufPtr image) {
  if (!gdk_pixbuf_get_has_alpha(image.get()) && gdk_pixbuf_get_n_channels(image.get()) == 3)
    return image;
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  PixbufPtr flat(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!flat) return nullptr;
  // A new pixbuf's pixels are uninitialised, and compositing blends with what is already there, so
  // the black must be laid down first.
  gdk_pixbuf_fill(flat.get(), 0x000000ff);
  gdk_pixbuf_composite(image.get(), flat.get(), 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST,
                       255);
  return flat;
}

}  // namespace

PixbufPtr loadImage(const std::string& path, std::string& error) {
  if (!readable(path, error) || !sizeAcceptable(path, error)) return nullptr;
  ErrorFree failure;
  PixbufPtr loaded(gdk_pixbuf_new_from_file(path.c_str(), &failure.error));
  if (!loaded) {
    error = "cannot read image " + path + ": " +
            (failure.error ? failure.error->message : "unknown error");
    return nullptr;
  }
  // A null result here is not fatal: the image is then used as decoded, without the rotation.
  PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  PixbufPtr result = opaque(upright ? std::move(upright) : std::move(loaded));
  if (!result) error = "not enough memory for image " + path;
  return result;
}

}  // namespace marvot
