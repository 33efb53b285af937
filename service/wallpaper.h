#pragma once

#include <X11/Xlib.h>

#include <string>

// One desktop's wallpaper, from the list file to the root window.
namespace marvot {

// Shows the list entry that belongs to desktop on the display's default screen, reading
// the list file afresh. An unknown mode word is shown as "Scale" after a warning on standard error.
// False with a one-line message when the list, the image or the display fails.
bool showDesktopWallpaper(Display* display, long desktop, std::string& error);

}  // namespace marvot
