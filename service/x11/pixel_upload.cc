#include "service/x11/pixel_upload.h"

#include <X11/Xutil.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "service/x11/shared_segment.h"

namespace marvot {
namespace {

// Rows per request: a strip of a quarter megabyte stays in the processor's caches from
// our conversion through the server's copy, which measured two to three times faster
// than strips of megabytes.
constexpr size_t kStripBytes = 1 << 18;

bool supportedVisual(const Visual* visual) {
  return (visual->c_class == TrueColor || visual->c_class == DirectColor) && visual->red_mask &&
         visual->green_mask && visual->blue_mask;
}

// A channel's 256 values as their share of a pixel value, looked up rather than computed
// per pixel.
void fillTable(uint32_t* table, unsigned long mask) {
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  for (unsigned value = 0; value < 256; ++value)
    table[value] = static_cast<uint32_t>(((value * mask + 127) / 255) << shift);
}

bool hostIsLsbFirst() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

}  // namespace

WallpaperUpload::WallpaperUpload(Display* display, Drawable drawable, int width, Window window)
    : display_(display), drawable_(drawable), window_(window) {
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  if (!supportedVisual(visual)) {
    error_ = "the screen's visual is not TrueColor";
    return;
  }
  fillTable(red_, visual->red_mask);
  fillTable(green_, visual->green_mask);
  fillTable(blue_, visual->blue_mask);
  gc_ = XCreateGC(display, drawable, 0, nullptr);
  attachShared(visual, DefaultDepth(display, screen), width);
  if (!attached_) makePlainImage(visual, DefaultDepth(display, screen), width);
}

WallpaperUpload::~WallpaperUpload() {
  if (attached_) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
  }
  if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
  if (image_) {
    // The memory is the segment's or ours; Xlib must not free it.
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  if (gc_) XFreeGC(display_, gc_);
}

// Two strips of rows in one segment: one is filled while the server copies the other.
void WallpaperUpload::attachShared(Visual* visual, int depth, int width) {
  if (!XShmQueryExtension(display_)) return;
  image_ = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &segment_, width, 1);
  if (!image_ || image_->bytes_per_line <= 0) return;
  const size_t rowBytes = static_cast<size_t>(image_->bytes_per_line);
  stripRows_ = static_cast<int>(std::max<size_t>(1, kStripBytes / rowBytes));
  image_->height = 2 * stripRows_;
  attached_ = attachSharedSegment(display_, image_, segment_, rowBytes * 2 * stripRows_);
}

void WallpaperUpload::makePlainImage(Visual* visual, int depth, int width) {
  if (image_) {
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  image_ = XCreateImage(display_, visual, depth, ZPixmap, 0, nullptr, width, 1, 32, 0);
  if (!image_ || image_->bytes_per_line <= 0) {
    error_ = "cannot make an image for the screen's depth";
    return;
  }
  const size_t rowBytes = static_cast<size_t>(image_->bytes_per_line);
  stripRows_ = static_cast<int>(std::max<size_t>(1, kStripBytes / rowBytes));
  image_->height = stripRows_;
  plain_.resize(rowBytes * stripRows_);
  image_->data = plain_.data();
}

// Where row y of the strip being filled goes.
char* WallpaperUpload::stripRow(int y) const {
  const int first = attached_ ? half_ * stripRows_ : 0;
  return image_->data + static_cast<size_t>(first + y) * image_->bytes_per_line;
}

bool WallpaperUpload::nativeOrder() const {
  return image_->bits_per_pixel == 32 && (image_->byte_order == LSBFirst) == hostIsLsbFirst();
}

// One pixel value into out in the image's byte order.
void WallpaperUpload::putValue(char*& out, uint32_t value) const {
  const int bytes = image_->bits_per_pixel / 8;
  for (int i = 0; i < bytes; ++i) {
    const int shift = image_->byte_order == LSBFirst ? 8 * i : 8 * (bytes - 1 - i);
    *out++ = static_cast<char>(value >> shift);
  }
}

void WallpaperUpload::sendStrip(const GdkPixbuf* wallpaper, int top, int count) {
  const guchar* pixels = gdk_pixbuf_read_pixels(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  const int width = std::min(gdk_pixbuf_get_width(wallpaper), image_->width);
  const bool native = nativeOrder();
  for (int y = 0; y < count; ++y) {
    const guchar* p = pixels + static_cast<size_t>(top + y) * stride;
    char* out = stripRow(y);
    if (native) {
      for (int x = 0; x < width; ++x, p += 3, out += 4) {
        const uint32_t value = red_[p[0]] | green_[p[1]] | blue_[p[2]];
        std::memcpy(out, &value, 4);
      }
      continue;
    }
    for (int x = 0; x < width; ++x, p += 3) putValue(out, red_[p[0]] | green_[p[1]] | blue_[p[2]]);
  }
  putStrip(top, count, width);
}

// Rows of 0x00RRGGBB values are read straight into the strip where the visual's pixels
// are those values in the host's byte order, the usual depth 24 and 32; any other visual
// gets them converted. False when the file gives fewer.
bool WallpaperUpload::sendKeptStrip(const CachedPixels& kept, int top, int count) {
  const int width = std::min(kept.width, image_->width);
  const bool native = nativeOrder();
  const bool same = native && red_[255] == 0xff0000 && green_[255] == 0xff00 &&
                    blue_[255] == 0xff && red_[1] == 0x10000 && green_[1] == 0x100 &&
                    blue_[1] == 1 && image_->bytes_per_line == kept.width * 4;
  if (same) {
    if (!readCachedRows(kept, top, count, stripRow(0))) return false;
  } else {
    keptRows_.resize(static_cast<size_t>(kept.width) * count);
    if (!readCachedRows(kept, top, count, keptRows_.data())) return false;
    for (int y = 0; y < count; ++y) {
      const uint32_t* in = keptRows_.data() + static_cast<size_t>(y) * kept.width;
      char* out = stripRow(y);
      for (int x = 0; x < width; ++x) {
        const uint32_t value =
            red_[in[x] >> 16 & 0xff] | green_[in[x] >> 8 & 0xff] | blue_[in[x] & 0xff];
        if (native) {
          std::memcpy(out, &value, 4);
          out += 4;
        } else {
          putValue(out, value);
        }
      }
    }
  }
  putStrip(top, count, width);
  return true;
}

void WallpaperUpload::putStrip(int top, int count, int width) {
  if (!attached_) {
    // Xlib copies the rows into its own buffer before returning.
    XPutImage(display_, drawable_, gc_, image_, 0, 0, 0, top, width, count);
    if (window_ != None) XPutImage(display_, window_, gc_, image_, 0, 0, 0, top, width, count);
    return;
  }
  // Waits for the copy of the other strip, whose memory is filled next.
  if (pending_) XSync(display_, False);
  for (Drawable onto : {drawable_, window_})
    if (onto != None)
      XShmPutImage(display_, onto, gc_, image_, 0, half_ * stripRows_, 0, top, width, count, False);
  pending_ = true;
  half_ ^= 1;
}

bool WallpaperUpload::finishKept(const CachedPixels& kept, std::string& error) {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  bool whole = true;
  for (int top = 0; top < kept.height && whole; top += stripRows_)
    whole = sendKeptStrip(kept, top, std::min(stripRows_, kept.height - top));
  XSync(display_, False);
  pending_ = false;
  if (!whole) error = "the kept wallpaper's file was cut short";
  return whole;
}

void WallpaperUpload::restartFor(const GdkPixbuf* wallpaper) {
  if (wallpaper == wallpaper_) return;
  wallpaper_ = wallpaper;
  rows_.assign(static_cast<size_t>(gdk_pixbuf_get_height(wallpaper)), kPending);
}

void WallpaperUpload::send(const GdkPixbuf* wallpaper, int from, int to) {
  if (!error_.empty()) return;
  restartFor(wallpaper);
  const int height = static_cast<int>(rows_.size());
  from = std::max(from, 0);
  to = std::min(to, height);
  if (from >= to) return;
  std::fill(rows_.begin() + from, rows_.begin() + to, kFinal);
  // The run of final rows these join, sent in whole strips; what is left over waits for
  // the rows next to it, or for finish().
  int first = from, end = to;
  while (first > 0 && rows_[first - 1] == kFinal) --first;
  while (end < height && rows_[end] == kFinal) ++end;
  for (; end - first >= stripRows_; first += stripRows_) {
    sendStrip(wallpaper, first, stripRows_);
    std::fill(rows_.begin() + first, rows_.begin() + first + stripRows_, kSent);
  }
}

bool WallpaperUpload::finish(const GdkPixbuf* wallpaper, std::string& error) {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  restartFor(wallpaper);
  const int height = static_cast<int>(rows_.size());
  for (int top = 0; top < height;) {
    if (rows_[top] == kSent) {
      ++top;
      continue;
    }
    int count = 1;
    while (count < stripRows_ && top + count < height && rows_[top + count] != kSent) ++count;
    sendStrip(wallpaper, top, count);
    std::fill(rows_.begin() + top, rows_.begin() + top + count, kSent);
    top += count;
  }
  XSync(display_, False);
  pending_ = false;
  return true;
}

}  // namespace marvot
