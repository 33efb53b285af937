/*
 * Puts one desktop's wallpaper on the root window. The list file is read, the desktop number picks
 * an entry, and that entry's image is loaded, rendered at the default screen's size and set as the
 * root background. The first of these steps to fail ends the run with false, so the root is
 * touched only once a finished picture exists; an unknown mode word only warns.
 */
#include "service/wallpaper.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/wallpaper_list.h"
#include "service/desktops.h"
#include "service/image_file.h"
#include "service/render.h"
#include "service/root_background.h"

namespace marvot {
namespace {

using common::Entry;

bool entryFor(long desktop, Entry& entry, size_t& number, std::string& error) {
  const char* home = std::getenv("HOME");
  const std::string path = common::wallpaperListPath(home ? home : "");
  std::vector<Entry> entries;
  if (!common::readWallpaperList(path, entries, error)) return false;
  if (entries.empty()) {
    error = "no wallpaper entries in " + path;
    return false;
  }
  // Indexing needs a non-empty list, hence the check above. The number counts from 0 while
  // messages add 1, so index 0 is reported as entry 1.
  number = entryIndexFor(desktop, entries.size());
  entry = entries[number];
  if (entry.image.empty()) {
    error = "entry " + std::to_string(number + 1) + " of " + path + " names no image: \"" +
            entry.line + "\"";
    return false;
  }
  return true;
}

Mode modeOf(const Entry& entry, size_t number) {
  Mode mode = Mode::kScale;
  if (!modeFromWord(entry.mode, mode))
    std::fprintf(stderr, "marvot: warning: unknown mode \"%s\" in entry %zu, shown as Scale\n",
                 entry.mode.c_str(), number + 1);
  return mode;
}

}  // namespace

bool showDesktopWallpaper(Display* display, long desktop, std::string& error) {
  Entry entry;
  size_t number = 0;
  if (!entryFor(desktop, entry, number, error)) return false;
  const Mode mode = modeOf(entry, number);
  const PixbufPtr image = loadImage(entry.image, error);
  if (!image) return false;
  const int screen = DefaultScreen(display);
  const PixbufPtr wallpaper = renderWallpaper(image.get(), mode, DisplayWidth(display, screen),
                                              DisplayHeight(display, screen), error);
  return wallpaper && setRootBackground(DisplayString(display), wallpaper.get(), error);
}

}  // namespace marvot
