#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

// How a wallpaper being rendered tells which of its rows are final.
namespace marvot {

// Told that rows [from, to) of wallpaper are final as they stand, in whatever order they
// become so; the wallpaper lives on until the painting ends. A call that names another
// wallpaper of the same size, even for no rows, says that the picture was begun anew in
// it: rows told of the one before count no more, and that one may be freed once the call
// has returned.
using WallpaperRows = std::function<void(const GdkPixbuf* wallpaper, int from, int to)>;

}  // namespace marvot
