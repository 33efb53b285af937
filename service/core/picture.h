#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "service/core/cache_key.h"
#include "service/core/disk_cache.h"
#include "service/core/image_file.h"
#include "service/core/wallpaper_rows.h"

// A wallpaper either backend may show, before it is rendered.
namespace marvot {

// A wallpaper the watcher may show: what it depends on and how to make it.
struct Picture {
  CacheKey key;
  int width = 0, height = 0;  // the screen's
  size_t bytes = 0;           // what its pixmap will cost the server
  bool chosen = false;        // an entry was chosen, so this is the desktop's own image
  // Renders the screen-sized wallpaper, telling rows as they are final; may run on the
  // render thread. Says what went wrong in messages (a picture that shows black with a
  // reason is still a picture).
  // decoders as for loading an image.
  std::function<PixbufPtr(const WallpaperRows& rows, int decoders,
                          std::vector<std::string>& messages)>
      render;
  // Opens the wallpaper kept on disk in the backends' own pixels, so that a show can take
  // them whole; false when the disk holds none. Empty for a picture never kept.
  std::function<bool(CachedPixels& pixels)> cached;
  // Keeps a wallpaper that render made for a show, with what its rendering said, where the
  // next login's first show finds it; empty for a picture not worth keeping.
  std::function<void(const GdkPixbuf* wallpaper, const std::vector<std::string>& messages)> keep;
};

// A wallpaper rendered for a show, to be kept once the show is done, when nobody waits.
struct ShownWallpaper {
  Picture picture;
  PixbufPtr wallpaper;
  std::vector<std::string> messages;  // what its rendering said
};

// Keeps shown's wallpaper as its picture says; nothing when there is none to keep.
void keepShown(const ShownWallpaper& shown);

}  // namespace marvot
