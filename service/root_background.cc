#include "service/root_background.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "service/x_errors.h"
#include "service/x_properties.h"

namespace marvot {
namespace {

// Rows per XPutImage, so the client-side copy stays near one megabyte.
constexpr size_t kStripBytes = 1 << 20;

// Turns 8-bit channels into a pixel value for a TrueColor visual's masks.
struct ChannelMap {
  int shift = 0;
  unsigned long maximum = 0;

  explicit ChannelMap(unsigned long mask) {
    if (mask == 0) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    maximum = mask;
  }
  unsigned long pixel(unsigned char value) const {
    return ((value * maximum + 127) / 255) << shift;
  }
};

struct PixelFormat {
  ChannelMap red, green, blue;
  explicit PixelFormat(const Visual* visual)
      : red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask) {}
};

bool supportedVisual(const Visual* visual, std::string& error) {
  if ((visual->c_class == TrueColor || visual->c_class == DirectColor) && visual->red_mask &&
      visual->green_mask && visual->blue_mask)
    return true;
  error = "the screen's visual is not TrueColor";
  return false;
}

// An XImage over a buffer we own; Xlib must not free that buffer.
struct StripImage {
  XImage* image = nullptr;
  std::vector<char> data;
  ~StripImage() {
    if (!image) return;
    image->data = nullptr;
    XDestroyImage(image);
  }
};

bool makeStrip(Display* display, Visual* visual, int depth, int width, StripImage& strip, int& rows,
               std::string& error) {
  strip.image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, 1, 32, 0);
  if (!strip.image || strip.image->bytes_per_line <= 0) {
    error = "cannot make an image for the screen's depth";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(strip.image->bytes_per_line);
  rows = static_cast<int>(std::max<size_t>(1, kStripBytes / rowBytes));
  strip.image->height = rows;
  strip.data.resize(rowBytes * rows);
  strip.image->data = strip.data.data();
  return true;
}

void fillStrip(XImage* image, const GdkPixbuf* wallpaper, const PixelFormat& format, int top,
               int rows) {
  const guchar* pixels = gdk_pixbuf_read_pixels(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  const int width = gdk_pixbuf_get_width(wallpaper);
  for (int y = 0; y < rows; ++y) {
    const guchar* p = pixels + static_cast<size_t>(top + y) * stride;
    for (int x = 0; x < width; ++x, p += 3)
      XPutPixel(image, x, y,
                format.red.pixel(p[0]) | format.green.pixel(p[1]) | format.blue.pixel(p[2]));
  }
}

bool drawWallpaper(Display* display, Pixmap pixmap, const GdkPixbuf* wallpaper,
                   std::string& error) {
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  if (!supportedVisual(visual, error)) return false;
  StripImage strip;
  int rows = 0;
  const int width = gdk_pixbuf_get_width(wallpaper);
  const int height = gdk_pixbuf_get_height(wallpaper);
  if (!makeStrip(display, visual, DefaultDepth(display, screen), width, strip, rows, error))
    return false;
  const PixelFormat format(visual);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  for (int top = 0; top < height; top += rows) {
    const int count = std::min(rows, height - top);
    fillStrip(strip.image, wallpaper, format, top, count);
    XPutImage(display, pixmap, gc, strip.image, 0, 0, 0, top, width, count);
  }
  XFreeGC(display, gc);
  return true;
}

// The pixmap the previous setter kept, when the root still shows it; None otherwise, so
// no client that merely named a pixmap of its own is ever killed.
Pixmap keptPixmap(Display* display, Window root) {
  unsigned long kept = 0, shown = 0;
  if (!readLongProperty(display, root, "ESETROOT_PMAP_ID", XA_PIXMAP, kept) ||
      !readLongProperty(display, root, "_XROOTPMAP_ID", XA_PIXMAP, shown) || kept != shown ||
      kept == None)
    return None;
  ErrorTrap trap(display);
  Window geometryRoot;
  int x, y;
  unsigned width, height, border, depth;
  const Status found =
      XGetGeometry(display, kept, &geometryRoot, &x, &y, &width, &height, &border, &depth);
  return trap.failed() || !found || geometryRoot != root ? None : kept;
}

void publish(Display* display, Window root, Pixmap pixmap) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
}

}  // namespace

bool setRootBackground(const std::string& displayName, const GdkPixbuf* wallpaper,
                       std::string& error) {
  DisplayPtr display(XOpenDisplay(displayName.c_str()));
  if (!display) {
    error = "cannot open display \"" + displayName + "\"";
    return false;
  }
  Display* d = display.get();
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  ErrorTrap trap(d);
  const Pixmap pixmap = XCreatePixmap(d, root, gdk_pixbuf_get_width(wallpaper),
                                      gdk_pixbuf_get_height(wallpaper), DefaultDepth(d, screen));
  if (!drawWallpaper(d, pixmap, wallpaper, error)) return false;
  if (trap.failed()) {
    error = "the X server could not store the wallpaper";
    return false;
  }
  // Under the grab no other setter can read the properties between our read and write,
  // or kill this client before it is kept: closing the connection ends the grab.
  XGrabServer(d);
  const Pixmap previous = keptPixmap(d, root);
  publish(d, root, pixmap);
  if (previous != None) {
    ErrorTrap killTrap(d);
    XKillClient(d, previous);
    killTrap.failed();
  }
  XSetCloseDownMode(d, RetainPermanent);
  XSync(d, False);
  return true;
}

}  // namespace marvot
