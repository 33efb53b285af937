/*
 * Checks a pixmap id by asking the server for its geometry, and sets a pixmap as the root
 * background by naming it in two properties first and repainting last.
 */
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

void publishRootPixmap(Display* display, Window root, Pixmap pixmap) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  // Changing the background leaves the pixels on screen as they are; this clear paints the new
  // pixmap.
  XClearWindow(display, root);
}

}  // namespace marvot
