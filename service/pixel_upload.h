#pragma once

#include <X11/Xlib.h>

#include <string>

#include "service/image_file.h"

// Moving a rendered wallpaper into the X server.
namespace marvot {

// Draws the RGB wallpaper at the top-left corner of drawable, which has the default
// screen's depth: whole rows in the visual's own pixel format, through shared memory
// when the server offers it to this connection, else as plain image requests. False with
// a one-line message when the visual is not TrueColor or the server refuses. When given,
// *shared says whether shared memory carried the rows.
bool uploadWallpaper(Display* display, Drawable drawable, const GdkPixbuf* wallpaper,
                     std::string& error, bool* shared = nullptr);

}  // namespace marvot
