#pragma once

#include <X11/Xlib.h>

#include <string>

#include "service/x11/pixel_upload.h"

// The root window's background, set the way wallpaper setters agree on so that
// compositors and terminals find it and nothing is left behind.
namespace marvot {

// Whether pixmap is one of the default screen's; false for an id that names nothing or
// something else.
bool pixmapExists(Display* display, Pixmap pixmap);

// Names pixmap in _XROOTPMAP_ID and ESETROOT_PMAP_ID on root, makes it the background and
// repaints; the caller holds the server grab that keeps setters from interleaving. When
// the picture was drawn onto the root as it was made (drawnOnRoot), the root shows it
// already and is repainted only where the server painted the old background since
// watchRootRepaints.
void publishRootPixmap(Display* display, Window root, Pixmap pixmap, bool drawnOnRoot = false);

// Before a picture is drawn straight onto the root: where a window over the root closes
// meanwhile, the server paints the root's old background, which publishRootPixmap then
// paints over.
void watchRootRepaints(Display* display, Window root);

}  // namespace marvot
