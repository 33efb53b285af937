#pragma once

#include <X11/Xlib.h>

#include <string>

#include "service/image_file.h"

// The root window's background, set the way wallpaper setters agree on so that
// compositors and terminals find it and nothing is left behind.
namespace marvot {

// Shows the screen-sized RGB wallpaper as the root background of the display's default
// screen, on a connection of its own: a new pixmap named by _XROOTPMAP_ID and
// ESETROOT_PMAP_ID, kept after that connection closes; the pixmap kept by the previous such setter
// is freed. False with a one-line message when it cannot.
bool setRootBackground(const std::string& displayName, const GdkPixbuf* wallpaper,
                       std::string& error);

// Names pixmap in _XROOTPMAP_ID and ESETROOT_PMAP_ID on root, makes it the background and
// repaints; the caller holds the server grab that keeps setters from interleaving.
void publishRootPixmap(Display* display, Window root, Pixmap pixmap);

}  // namespace marvot
