#include "service/core/image_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"
#include "service/core/jpeg_image.h"
#include "service/core/shrink.h"

namespace marvot {
namespace {

// 16384 × 8192: larger images would need gigabytes before the first pixel is shown.
constexpr long long kMaxPixels = 1LL << 27;
constexpr size_t kReadBytes = 1 << 16;

struct ErrorFree {
  GError* error = nullptr;
  ~ErrorFree() {
    if (error) g_error_free(error);
  }
};

// A loader must be closed before its last reference goes, or it complains.
struct LoaderPtr {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool closed = false;
  ~LoaderPtr() {
    if (!closed) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
};

// Without O_NONBLOCK, opening a FIFO waits for a writer; a device or folder is never a
// picture. The open() error is clearer than a loader's for a missing or forbidden file.
common::UniqueFd openImage(const std::string& path, std::string& error) {
  common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0) {
    error = "cannot read image " + path + ": " + std::strerror(errno);
    return common::UniqueFd();
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot read image " + path + ": " +
            (S_ISDIR(info.st_mode) ? "it is a folder" : "not a regular file");
    return common::UniqueFd();
  }
  return fd;
}

// Stops a loader before it allocates an image that sizeRefusal refuses.
void refuseHuge(GdkPixbufLoader* loader, int width, int height, gpointer tooLarge) {
  std::string& refusal = *static_cast<std::string*>(tooLarge);
  refusal = sizeRefusal({width, height});
  if (!refusal.empty()) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The loader's picture holds whatever memory held until rows are decoded into it, which
// never happens to the last rows of a file cut short: they start black, as around every
// picture. Zero bytes are black (transparent where there is alpha), set in one pass,
// several times faster than the toolkit's fill, which writes a pixel at a time. Loaders
// that decode only once the whole file is in (SVG, XPM) announce their picture while
// being closed, already drawn: that one is left as it is.
void startBlack(GdkPixbufLoader* loader, gpointer closing) {
  if (*static_cast<const bool*>(closing)) return;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!image) return;
  const size_t rows = static_cast<size_t>(gdk_pixbuf_get_height(image));
  if (rows == 0) return;
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(image));
  const size_t lastRow = static_cast<size_t>(gdk_pixbuf_get_width(image)) *
                         static_cast<size_t>(gdk_pixbuf_get_n_channels(image));
  std::memset(gdk_pixbuf_get_pixels(image), 0, stride * (rows - 1) + lastRow);
}

// Follows the chunks of a PNG file as its bytes go by: a complete one ends with its IEND
// chunk, and the toolkit's loader takes one cut short without a word.
class PngEnd {
 public:
  void take(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count && !ended_;) {
      if (skip_ > 0) {
        const size_t step = static_cast<size_t>(std::min<unsigned long long>(skip_, count - i));
        skip_ -= step;
        i += step;
        continue;
      }
      header_[have_++] = bytes[i++];
      if (signature_) {
        if (have_ == sizeof kSignature) {
          png_ = std::memcmp(header_, kSignature, sizeof kSignature) == 0;
          ended_ = !png_;
          signature_ = false;
          have_ = 0;
        }
      } else if (have_ == 8) {
        // Length, type; then the data and a four-byte check sum.
        skip_ = (static_cast<unsigned long long>(header_[0]) << 24 | header_[1] << 16 |
                 header_[2] << 8 | header_[3]) +
                4;
        ended_ = std::memcmp(header_ + 4, "IEND", 4) == 0;
        have_ = 0;
      }
    }
  }
  // Whether this was a PNG file whose bytes so far end before its IEND chunk.
  bool cutShort() const { return png_ && !ended_; }

 private:
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header_[8] = {};
  size_t have_ = 0;
  unsigned long long skip_ = 0;
  bool signature_ = true, png_ = false, ended_ = false;
};

// cutShort: a PNG file that ended before its last chunk, shown as far as it went.
PixbufPtr loadWithToolkit(int fd, bool& cutShort, std::string& reason) {
  // Before the loader, which may still call back into them as it goes.
  std::string tooLarge;
  bool closing = false;
  LoaderPtr loader;
  g_signal_connect(loader.loader, "size-prepared", G_CALLBACK(refuseHuge), &tooLarge);
  g_signal_connect(loader.loader, "area-prepared", G_CALLBACK(startBlack), &closing);
  PngEnd pngEnd;
  ErrorFree failure;
  unsigned char buffer[kReadBytes];
  bool written = true;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      reason = std::strerror(errno);
      return nullptr;
    }
    if (count == 0) break;
    pngEnd.take(buffer, static_cast<size_t>(count));
    written =
        gdk_pixbuf_loader_write(loader.loader, buffer, static_cast<gsize>(count), &failure.error);
    if (!written || !tooLarge.empty()) break;
  }
  loader.closed = closing = true;
  const bool closed = gdk_pixbuf_loader_close(loader.loader, written ? &failure.error : nullptr);
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.loader);
  if (!tooLarge.empty() || !written || !closed || !image) {
    if (!tooLarge.empty())
      reason = tooLarge;
    else if (!gdk_pixbuf_loader_get_format(loader.loader))
      reason = "not an image in a known format";
    else
      reason = failure.error ? failure.error->message : "unknown error";
    return nullptr;
  }
  cutShort = pngEnd.cutShort();
  PixbufPtr upright(gdk_pixbuf_apply_embedded_orientation(image));
  return upright;
}

std::string cutShortWarning(const std::string& path) {
  return "warning: image " + path + " ends early, shown as far as it was read";
}

// An opaque copy: alpha composited over black, everything else as it was.
PixbufPtr opaque(PixbufPtr image) {
  if (!gdk_pixbuf_get_has_alpha(image.get()) && gdk_pixbuf_get_n_channels(image.get()) == 3)
    return image;
  const int width = gdk_pixbuf_get_width(image.get());
  const int height = gdk_pixbuf_get_height(image.get());
  PixbufPtr flat(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!flat) return nullptr;
  gdk_pixbuf_fill(flat.get(), 0x000000ff);
  gdk_pixbuf_composite(image.get(), flat.get(), 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST,
                       255);
  return flat;
}

PixbufPtr reduced(PixbufPtr image, const NeededSize& needed) {
  if (!needed) return image;
  const ImageSize natural{gdk_pixbuf_get_width(image.get()), gdk_pixbuf_get_height(image.get())};
  const ImageSize wanted = needed(natural);
  if (wanted.width <= 0 || wanted.height <= 0 || wanted.width > natural.width ||
      wanted.height > natural.height ||
      (wanted.width == natural.width && wanted.height == natural.height))
    return image;
  return shrinkImage(image.get(), wanted.width, wanted.height);
}

bool startsAsJpeg(int fd) {
  unsigned char head[3];
  const bool jpeg = pread(fd, head, sizeof head, 0) == sizeof head && looksLikeJpeg(head, 3);
  return jpeg;
}

}  // namespace

std::string sizeRefusal(ImageSize size) {
  if (size.width > 0 && size.height > 0 &&
      static_cast<long long>(size.width) * size.height <= kMaxPixels)
    return "";
  return std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels is too large";
}

int urgentDecodersFor(int processors) { return std::clamp(processors / 2, 1, 4); }

int urgentDecoders() {
  cpu_set_t usable;
  const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  return urgentDecodersFor(processors);
}

PixbufPtr loadImage(const std::string& path, std::string& error) {
  return loadImage(path, NeededSize(), error);
}

PixbufPtr loadImage(const std::string& path, const NeededSize& needed, std::string& error,
                    const LoadOptions& options) {
  const common::UniqueFd fd = openImage(path, error);
  if (!fd.valid()) return nullptr;
  std::string reason;
  if (startsAsJpeg(fd.get())) {
    PixbufPtr image;
    switch (decodeJpeg(fd.get(), needed, options, image, reason)) {
      case JpegOutcome::kDecoded:
        return image;
      case JpegOutcome::kCutShort:
        error = cutShortWarning(path);
        return image;
      case JpegOutcome::kFailed:
        error = "cannot read image " + path + ": " + reason;
        return nullptr;
      case JpegOutcome::kNotHandled:
        if (lseek(fd.get(), 0, SEEK_SET) != 0) {
          error = "cannot read image " + path + ": " + std::strerror(errno);
          return nullptr;
        }
        break;
    }
  }
  bool cutShort = false;
  PixbufPtr loaded = loadWithToolkit(fd.get(), cutShort, reason);
  if (!loaded) {
    error = "cannot read image " + path + ": " + reason;
    return nullptr;
  }
  PixbufPtr result = opaque(std::move(loaded));
  if (result) result = reduced(std::move(result), needed);
  if (!result)
    error = "not enough memory for image " + path;
  else if (cutShort)
    error = cutShortWarning(path);
  return result;
}

}  // namespace marvot
