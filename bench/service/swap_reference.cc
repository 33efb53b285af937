// The floor a desktop switch is measured against: the wallpapers rendered into server
// pixmaps once, before anything is timed, and each switch answered by nothing but a
// background swap. swap_reference IMAGE... (desktop d shows image d modulo the count)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The image fitted into the screen with its proportions kept, black around it.
GdkPixbuf* render(const char* path, int width, int height) {
  // Returns a new screen-sized pixbuf that the caller must release, or null when the file can't be
  // loaded.
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path, nullptr);
  if (!image) return nullptr;
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  // The smaller ratio makes both sides fit: 4000x3000 on a 1920x1080 screen takes 0.36, giving
  // 1440x1080 with 240 black pixels on the left and right.
  const double factor = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  const int fw = static_cast<int>(std::lround(w * factor));
  const int fh = static_cast<int>(std::lround(h * factor));
  GdkPixbuf* screen = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(screen, 0x000000ff);
  // The offsets repeat the rectangle's corner because they place the scaled image relative to the
  // screen's origin, not the rectangle's.
  gdk_pixbuf_scale(image, screen, (width - fw) / 2, (height - fh) / 2, fw, fh, (width - fw) / 2,
                   (height - fh) / 2, factor, factor, GDK_INTERP_BILINEAR);
  g_object_unref(image);
  return screen;
}

// Copies the picture to the server through a single one-row image that is refilled for each line,
// so no second full-size copy is held here. The pixmap doesn't depend on the picture afterwards.
Pixmap upload(Display* display, GdkPixbuf* picture) {
  const int screen = DefaultScreen(display);
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), width, height,
                                      DefaultDepth(display, screen));
  XImage* row = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, 0, nullptr, width, 1, 32, 0);
  std::vector<char> data(static_cast<size_t>(row->bytes_per_line));
  row->data = data.data();
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Three bytes per pixel holds because render creates its pixbuf without alpha. Rows are
      // stepped by stride, as they may end in padding.
      const guchar* p = pixels + y * stride + x * 3;
      // Puts red in the high byte, so 0x33, 0x66, 0x99 becomes 0x336699; this expects a visual
      // with that channel layout.
      XPutPixel(row, x, 0, static_cast<unsigned long>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
    XPutImage(display, pixmap, gc, row, 0, 0, 0, y, width, 1);
  }
  XFreeGC(display, gc);
  // XDestroyImage would free the data too, but the vector owns it, so it is detached first.
  row->data = nullptr;
  XDestroyImage(row);
  return pixmap;
}

// Gives 0 when the property is missing or can't be read.
long currentDesktop(Display* display, Atom property) {
  Atom type;
  int format;
  unsigned long items, remaining;
  unsigned char* data = nullptr;
  long desktop = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &remaining, &data) == Success &&
      data && items == 1)
    desktop = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  return desktop;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display || argc < 2) return 1;
  const int screen = DefaultScreen(display);
  std::vector<Pixmap> pixmaps;
  for (int i = 1; i < argc; ++i) {
    GdkPixbuf* picture =
        render(argv[i], DisplayWidth(display, screen), DisplayHeight(display, screen));
    if (!picture) return 1;
    pixmaps.push_back(upload(display, picture));
    g_object_unref(picture);
  }
  const Window root = DefaultRootWindow(display);
  const Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  // Selected before the first desktop is read, so a switch during the setup is queued for the loop
  // rather than missed.
  XSelectInput(display, root, PropertyChangeMask);
  XSetWindowBackgroundPixmap(display, root,
                             pixmaps[currentDesktop(display, current) % pixmaps.size()]);
  // A new background isn't painted until the window is cleared.
  XClearWindow(display, root);
  XSync(display, False);
  // Printed after the sync, when the server has handled the uploads and the first background. The
  // flush matters when stdout is a pipe, since the loop never ends.
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != PropertyNotify || event.xproperty.atom != current) continue;
    const long desktop = currentDesktop(display, current);
    // With three images, desktop 4 shows the second one.
    XSetWindowBackgroundPixmap(display, root, pixmaps[desktop % pixmaps.size()]);
    XClearWindow(display, root);
    XFlush(display);
  }
}
