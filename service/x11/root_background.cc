#include "service/x11/root_background.h"

#include <X11/Xatom.h>

#include "service/x11/pixel_upload.h"
#include "service/x11/x_errors.h"
#include "service/x11/x_properties.h"

namespace marvot {

bool pixmapExists(Display* display, Pixmap pixmap) {
  ErrorTrap trap(display);
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  const Status found =
      XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  return !trap.failed() && found && root == DefaultRootWindow(display);
}

void publishRootPixmap(Display* display, Window root, Pixmap pixmap, bool drawnOnRoot) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  // Repainting a screen-sized root copies the whole picture in the server once more, some
  // 5 ms at 3840x2160.
  if (drawnOnRoot) {
    // Every repaint with the old background is in before the new one is set.
    XSync(display, False);
    XEvent event;
    bool repainted = false;
    while (XCheckTypedWindowEvent(display, root, Expose, &event)) repainted = true;
    if (!repainted) return;
  }
  XClearWindow(display, root);
}

void watchRootRepaints(Display* display, Window root) {
  XWindowAttributes attributes;
  const long mask =
      XGetWindowAttributes(display, root, &attributes) ? attributes.your_event_mask : 0;
  XSelectInput(display, root, mask | ExposureMask);
}

}  // namespace marvot
