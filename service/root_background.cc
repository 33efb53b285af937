#include "service/root_background.h"

#include <X11/Xatom.h>

#include "service/pixel_upload.h"
#include "service/x_errors.h"
#include "service/x_properties.h"

namespace marvot {
namespace {

// The pixmap the previous setter kept, when the root still shows it; None otherwise, so
// no client that merely named a pixmap of its own is ever killed.
Pixmap keptPixmap(Display* display, Window root) {
  unsigned long kept = 0, shown = 0;
  if (!readLongProperty(display, root, "ESETROOT_PMAP_ID", XA_PIXMAP, kept) ||
      !readLongProperty(display, root, "_XROOTPMAP_ID", XA_PIXMAP, shown) || kept != shown ||
      kept == None)
    return None;
  return pixmapExists(display, kept) ? kept : None;
}

}  // namespace

bool pixmapExists(Display* display, Pixmap pixmap) {
  ErrorTrap trap(display);
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  const Status found =
      XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  return !trap.failed() && found && root == DefaultRootWindow(display);
}

void publishRootPixmap(Display* display, Window root, Pixmap pixmap) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
}

bool setRootBackground(const std::string& displayName, int width, int height, const Painter& paint,
                       std::string& error) {
  const DisplayPtr display = openDisplay(displayName, error);
  if (!display) return false;
  Display* d = display.get();
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  ErrorTrap trap(d);
  const Pixmap pixmap = XCreatePixmap(d, root, width, height, DefaultDepth(d, screen));
  WallpaperUpload upload(d, pixmap, width);
  const PixbufPtr wallpaper =
      paint([&upload](const GdkPixbuf* w, int rows) { upload.send(w, rows); });
  if (!wallpaper || !upload.finish(wallpaper.get(), error)) return false;
  if (trap.failed()) {
    error = "the X server could not store the wallpaper";
    return false;
  }
  // Under the grab no other setter can read the properties between our read and write,
  // or kill this client before it is kept: closing the connection ends the grab.
  XGrabServer(d);
  const Pixmap previous = keptPixmap(d, root);
  publishRootPixmap(d, root, pixmap);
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
