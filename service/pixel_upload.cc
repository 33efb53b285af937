#include "service/pixel_upload.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "service/x_errors.h"

namespace marvot {
namespace {

// Rows per request: a strip of a quarter megabyte stays in the processor's caches from
// our conversion through the server's copy, which measured two to three times faster
// than strips of megabytes.
constexpr size_t kStripBytes = 1 << 18;

bool supportedVisual(const Visual* visual, std::string& error) {
  if ((visual->c_class == TrueColor || visual->c_class == DirectColor) && visual->red_mask &&
      visual->green_mask && visual->blue_mask)
    return true;
  error = "the screen's visual is not TrueColor";
  return false;
}

// Each 8-bit channel's share of a pixel value, looked up rather than computed per pixel.
struct PixelTables {
  uint32_t red[256], green[256], blue[256];

  explicit PixelTables(const Visual* visual) {
    fill(red, visual->red_mask);
    fill(green, visual->green_mask);
    fill(blue, visual->blue_mask);
  }
  static void fill(uint32_t* table, unsigned long mask) {
    int shift = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    for (unsigned value = 0; value < 256; ++value)
      table[value] = static_cast<uint32_t>(((value * mask + 127) / 255) << shift);
  }
};

bool hostIsLsbFirst() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Converts rows of the wallpaper into image rows of the XImage's own format.
void convertRows(const XImage* image, char* data, const GdkPixbuf* wallpaper,
                 const PixelTables& tables, int top, int rows) {
  const guchar* pixels = gdk_pixbuf_read_pixels(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  const int width = gdk_pixbuf_get_width(wallpaper);
  const int bytes = image->bits_per_pixel / 8;
  const bool native = bytes == 4 && (image->byte_order == LSBFirst) == hostIsLsbFirst();
  for (int y = 0; y < rows; ++y) {
    const guchar* p = pixels + static_cast<size_t>(top + y) * stride;
    char* out = data + static_cast<size_t>(y) * image->bytes_per_line;
    if (native) {
      for (int x = 0; x < width; ++x, p += 3, out += 4) {
        const uint32_t value = tables.red[p[0]] | tables.green[p[1]] | tables.blue[p[2]];
        std::memcpy(out, &value, 4);
      }
      continue;
    }
    for (int x = 0; x < width; ++x, p += 3) {
      const uint32_t value = tables.red[p[0]] | tables.green[p[1]] | tables.blue[p[2]];
      for (int i = 0; i < bytes; ++i) {
        const int shift = image->byte_order == LSBFirst ? 8 * i : 8 * (bytes - 1 - i);
        *out++ = static_cast<char>(value >> shift);
      }
    }
  }
}

// A shared memory segment attached by us and by the server; both let go of it at the end.
struct SharedImage {
  Display* display;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  bool attached = false;

  explicit SharedImage(Display* d) : display(d) {}
  ~SharedImage() {
    if (attached) {
      XShmDetach(display, &segment);
      XSync(display, False);
    }
    if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
};

// Two strips of rows in one segment: one is filled while the server copies the other.
bool attachShared(SharedImage& shared, Visual* visual, int depth, int width, int& rows) {
  Display* display = shared.display;
  if (!XShmQueryExtension(display)) return false;
  shared.image =
      XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &shared.segment, width, 1);
  if (!shared.image || shared.image->bytes_per_line <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(shared.image->bytes_per_line);
  rows = static_cast<int>(std::max<size_t>(1, kStripBytes / rowBytes));
  shared.image->height = 2 * rows;
  shared.segment.shmid = shmget(IPC_PRIVATE, rowBytes * 2 * rows, IPC_CREAT | 0600);
  if (shared.segment.shmid < 0) return false;
  shared.segment.shmaddr = static_cast<char*>(shmat(shared.segment.shmid, nullptr, 0));
  // Marked for removal at once: the segment then goes with its last detach, even when
  // this process ends in the middle (a lost connection ends it on the spot). Linux still
  // lets the server attach a segment so marked.
  shmctl(shared.segment.shmid, IPC_RMID, nullptr);
  if (shared.segment.shmaddr == reinterpret_cast<char*>(-1)) return false;
  shared.image->data = shared.segment.shmaddr;
  shared.segment.readOnly = False;
  // A server on another host, or one that may not read our memory, refuses the attach.
  ErrorTrap trap(display);
  shared.attached = XShmAttach(display, &shared.segment) != 0;
  if (trap.failed()) shared.attached = false;
  return shared.attached;
}

void drawShared(SharedImage& shared, Drawable drawable, GC gc, const GdkPixbuf* wallpaper,
                const PixelTables& tables, int rows) {
  const int width = gdk_pixbuf_get_width(wallpaper);
  const int height = gdk_pixbuf_get_height(wallpaper);
  XImage* image = shared.image;
  int half = 0;
  for (int top = 0; top < height; top += rows, half ^= 1) {
    const int count = std::min(rows, height - top);
    char* strip = image->data + static_cast<size_t>(half) * rows * image->bytes_per_line;
    convertRows(image, strip, wallpaper, tables, top, count);
    // Waits for the copy of the other strip, whose memory is filled next.
    if (top > 0) XSync(shared.display, False);
    XShmPutImage(shared.display, drawable, gc, image, 0, half * rows, 0, top, width, count, False);
  }
  XSync(shared.display, False);
}

// An XImage over a buffer we own; Xlib must not free that buffer.
struct PlainImage {
  XImage* image = nullptr;
  std::vector<char> data;
  ~PlainImage() {
    if (!image) return;
    image->data = nullptr;
    XDestroyImage(image);
  }
};

bool drawPlain(Display* display, Visual* visual, int depth, Drawable drawable, GC gc,
               const GdkPixbuf* wallpaper, const PixelTables& tables, std::string& error) {
  const int width = gdk_pixbuf_get_width(wallpaper);
  const int height = gdk_pixbuf_get_height(wallpaper);
  PlainImage strip;
  strip.image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, 1, 32, 0);
  if (!strip.image || strip.image->bytes_per_line <= 0) {
    error = "cannot make an image for the screen's depth";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(strip.image->bytes_per_line);
  const int rows = static_cast<int>(std::max<size_t>(1, kStripBytes / rowBytes));
  strip.image->height = rows;
  strip.data.resize(rowBytes * rows);
  strip.image->data = strip.data.data();
  for (int top = 0; top < height; top += rows) {
    const int count = std::min(rows, height - top);
    convertRows(strip.image, strip.image->data, wallpaper, tables, top, count);
    XPutImage(display, drawable, gc, strip.image, 0, 0, 0, top, width, count);
  }
  return true;
}

}  // namespace

bool uploadWallpaper(Display* display, Drawable drawable, const GdkPixbuf* wallpaper,
                     std::string& error, bool* sharedUsed) {
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (!supportedVisual(visual, error)) return false;
  const PixelTables tables(visual);
  GC gc = XCreateGC(display, drawable, 0, nullptr);
  bool drawn = true;
  {
    SharedImage shared(display);
    int rows = 0;
    const bool attached =
        attachShared(shared, visual, depth, gdk_pixbuf_get_width(wallpaper), rows);
    if (attached)
      drawShared(shared, drawable, gc, wallpaper, tables, rows);
    else
      drawn = drawPlain(display, visual, depth, drawable, gc, wallpaper, tables, error);
    if (sharedUsed) *sharedUsed = attached;
  }
  XFreeGC(display, gc);
  return drawn;
}

}  // namespace marvot
