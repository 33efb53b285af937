#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

// How a wallpaper being rendered tells which of its rows are final.
namespace marvot {

// Told that rows [0, rows) of wallpaper are final as they stand; a later call may name
// fewer rows, or another wallpaper of the same size, when the picture was begun anew.
using WallpaperRows = std::function<void(const GdkPixbuf* wallpaper, int rows)>;

}  // namespace marvot
