#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/unique_fd.h"
#include "service/core/cache_key.h"
#include "service/core/image_file.h"
#include "service/core/wallpaper_rows.h"

// The wallpapers shown last, kept rendered on disk so that the first show after a login
// or a restart reads the screen-sized picture instead of decoding its photo again.
//
// One file per picture in a folder of the user's own, $XDG_CACHE_HOME/marvot (by default
// $HOME/.cache/marvot), mode 0700, each file 0600, written whole and flushed under a
// temporary name before it takes its place. The pixels are kept as both backends hand
// them over, 32-bit 0x00RRGGBB values in the host's byte order (wl_shm's XRGB8888, and
// the X server's ZPixmap at depth 24 on the usual visuals), so that a show from disk
// copies them whole instead of converting each one. A file is trusted no further than
// its header: this format's version, the whole key it was rendered for and the
// picture's size, with the file exactly as long as those make it. Anything else under a
// picture's name (another version's file, a file cut short, a link, someone else's
// file) is a miss, never followed, and the next store of that picture replaces it.
namespace marvot {

// The pictures' folder as the environment names it; empty when neither XDG_CACHE_HOME
// nor HOME gives an absolute path.
std::string diskCacheFolder();

// A picture file open for reading, its header checked: width × height pixels as above,
// rows without gaps, bytes() of them from pixelsAt on.
struct CachedPixels {
  common::UniqueFd fd;
  off_t pixelsAt = 0;
  int width = 0, height = 0;
  size_t bytes() const;
};

// Opens the picture of key, width × height pixels, in folder and marks it used; false when
// the folder holds none it can trust.
bool openCachedPixels(const std::string& folder, const CacheKey& key, int width, int height,
                      CachedPixels& pixels);

// Reads rows [top, top + count) of an open picture file into out, count × width × 4
// bytes; false when the file gives fewer (it was cut short since it was opened). Read,
// never mapped: a file cut short under a mapping would end the process that reads it.
bool readCachedRows(const CachedPixels& pixels, int top, int count, void* out);

// The picture of key, width × height pixels, as a new RGB wallpaper, all its rows told at
// once; null when the folder holds none it can trust.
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
