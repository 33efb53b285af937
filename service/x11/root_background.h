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
// repaints; the caller holds the server grab that keeps setters from interleaving.
void publishRootPixmap(Display* display, Window root, Pixmap pixmap);

}  // namespace marvot
