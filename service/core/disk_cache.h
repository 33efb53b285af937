#pragma once

#include <cstddef>
#include <string>

#include "service/core/cache_key.h"
#include "service/core/image_file.h"
#include "service/core/wallpaper_rows.h"

// The wallpapers shown last, kept rendered on disk so that the first show after a login
// or a restart reads the screen-sized picture instead of decoding its photo again.
//
// One file per picture in a folder of the user's own, $XDG_CACHE_HOME/marvot (by default
// $HOME/.cache/marvot), mode 0700, each file 0600, written whole and flushed under a
// temporary name before it takes its place. A file is trusted no further than its header: this
// format's version, the whole key it was rendered for and the picture's size, with the
// file exactly as long as those make it. Anything else under a picture's name (another
// version's file, a file cut short, a link, someone else's file) is a miss, never
// followed, and the next store of that picture replaces it.
namespace marvot {

// The pictures' folder as the environment names it; empty when neither XDG_CACHE_HOME
// nor HOME gives an absolute path.
std::string diskCacheFolder();

// The picture of key, width × height pixels, as an RGB wallpaper on the pages of its file
// in folder, only ever to be read, all its rows told at once; null when the folder holds
// none it can trust.
PixbufPtr readCachedPicture(const std::string& folder, const CacheKey& key, int width, int height,
                            const WallpaperRows& rows = WallpaperRows());

// True when folder holds a picture of key, width × height pixels, that it can trust.
bool holdsCachedPicture(const std::string& folder, const CacheKey& key, int width, int height);

// Writes wallpaper as the picture of key into folder, made 0700 when missing, then gives
// up the pictures used longest ago until the folder's pictures take at most budgetBytes.
// Nothing is written when the picture alone is over the budget. False when it could not
// be written.
bool storeCachedPicture(const std::string& folder, const CacheKey& key, const GdkPixbuf* wallpaper,
                        size_t budgetBytes);

}  // namespace marvot
