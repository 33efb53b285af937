/*
 * Turns a desktop number and a screen geometry into a Picture: a key for what its pixels depend
 * on, and closures that render it, open it from the disk cache or store it there. desktopPicture
 * makes the choice and stats the image up front, so the closures can run later on copies of that
 * moment's state. desktopPictures gathers such pictures by nearness and drops repeated keys, while
 * planBasis condenses the inputs to text whose change shows that the list is outdated.
 */
#include "service/core/desktop_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "common/wallpaper_list.h"
#include "service/core/disk_cache.h"
#include "service/core/settings.h"
#include "service/core/wallpaper.h"

namespace marvot {
namespace {

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// A file's identity and state, "-" when it is not there.
std::string fileStamp(const std::string& path) {
  struct stat info;
  // stat follows links, so a link pointed at another file changes the stamp, as does a file
  // replaced by rename, through its inode.
  if (stat(path.c_str(), &info) != 0) return "-";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(nanoseconds(info.st_mtim)) + ":" + std::to_string(info.st_size);
}

}  // namespace

std::string geometryKey(const Geometry& geometry) {
  std::string key = std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
  // Two 1920x1080 monitors side by side give "3840x1080 1920x1080+0+0 1920x1080+1920+0"; the same
  // monitors in another order give another key.
  for (const Rect& m : geometry.monitors)
    key += " " + std::to_string(m.width) + "x" + std::to_string(m.height) + "+" +
           std::to_string(m.x) + "+" + std::to_string(m.y);
  return key;
}

Picture desktopPicture(long desktop, const Geometry& geometry, size_t bytesPerPixel) {
  Choice choice;
  std::vector<std::string> said;
  const bool chosen = chooseEntry(desktop, choice, said);
  Picture picture;
  picture.width = geometry.width;
  picture.height = geometry.height;
  // The cast comes first so that the whole product is computed in size_t: 3840 x 2160 at 4 bytes
  // is 33177600.
  picture.bytes = static_cast<size_t>(geometry.width) * geometry.height * bytesPerPixel;
  picture.key.geometry = geometryKey(geometry);
  picture.chosen = chosen;
  if (chosen) {
    picture.key.image = choice.image;
    picture.key.mode = std::to_string(static_cast<int>(choice.mode));
    struct stat info;
    if (stat(choice.image.c_str(), &info) == 0) {
      picture.key.modified = nanoseconds(info.st_mtim);
      picture.key.size = static_cast<long long>(info.st_size);
      picture.key.file = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    } else {
      // No existing file has size -1, so the key changes once the image can be read.
      picture.key.modified = picture.key.size = -1;
    }
  }
  // Black for different reasons is one picture per reason, so each says its own.
  for (const std::string& message : said) picture.key.mode += "\n" + message;
  // Only a picture that rendered without a word is kept on disk, so one read from there
  // has nothing to say either.
  const bool keepable = chosen && said.empty();
  const std::string folder = keepable ? diskCacheFolder() : "";
  // Everything is captured by value because the closure outlives this call. The messages of the
  // choice come before those of rendering, and a miss in the cache falls through to a full render.
  picture.render = [chosen, choice, geometry, said, keepable, folder, key = picture.key](
                       const WallpaperRows& rows, int decoders,
                       std::vector<std::string>& messages) {
    messages.insert(messages.end(), said.begin(), said.end());
    if (keepable)
      if (PixbufPtr kept = readCachedPicture(folder, key, geometry.width, geometry.height, rows))
        return kept;
    return renderChoice(chosen ? &choice : nullptr, geometry, messages, rows, decoders);
  };
  if (keepable)
    picture.cached = [folder, key = picture.key, geometry](CachedPixels& pixels) {
      return openCachedPixels(folder, key, geometry.width, geometry.height, pixels);
    };
  if (keepable)
    picture.keep = [folder, key = picture.key](const GdkPixbuf* wallpaper,
                                               const std::vector<std::string>& messages) {
      // Even a warning while rendering keeps the picture off the disk. The lookup spares rewriting
      // a file that is already there, as after a show from the cache.
      if (messages.empty() && !holdsCachedPicture(folder, key, gdk_pixbuf_get_width(wallpaper),
                                                  gdk_pixbuf_get_height(wallpaper)))
        storeCachedPicture(folder, key, wallpaper, diskCacheBudget());
    };
  return picture;
}

void keepShown(const ShownWallpaper& shown) {
  // keep is set only for keepable pictures, so it is tested before the call.
  if (shown.picture.keep && shown.wallpaper)
    shown.picture.keep(shown.wallpaper.get(), shown.messages);
}

bool shownAsChosen(const Picture& picture, const std::vector<std::string>& messages) {
  // Warnings pass here, though they stop keep from storing the picture.
  return picture.chosen && onlyWarnings(messages);
}

std::vector<Picture> desktopPictures(long current, long count, const Geometry& geometry,
                                     size_t bytesPerPixel) {
  std::vector<Picture> pictures;
  auto add = [&](long desktop) {
    Picture picture = desktopPicture(desktop, geometry, bytesPerPixel);
    const bool known = std::any_of(pictures.begin(), pictures.end(),
                                   [&](const Picture& p) { return p.key == picture.key; });
    if (!known) pictures.push_back(std::move(picture));
  };
  // Outwards from the current desktop, the next one before the previous: where a user
  // goes from here, cycling either way.
  add(current % count);
  // Half the count reaches every desktop: with 5 desktops and current 1 the order is 1, 2, 0, 3,
  // 4. With an even count the last step meets the same desktop from both sides, so it is added
  // once.
  for (long step = 1; step <= count / 2; ++step) {
    // The remainder of a negative number is negative, hence the added count: from 0 of 4, one back
    // is -1, then 3. count must be above zero.
    const long next = (current + step) % count,
               previous = ((current - step) % count + count) % count;
    add(next);
    if (previous != next) add(previous);
  }
  return pictures;
}

std::string planBasis(const std::vector<Picture>& pictures, const Geometry& geometry, long count) {
  const char* home = std::getenv("HOME");
  std::string basis = fileStamp(common::wallpaperListPath(home ? home : "")) + " " +
                      fileStamp(settingsPath()) + " " + geometryKey(geometry) + " " +
                      std::to_string(count);
  // Pictures without a chosen image have no file to stamp; the others' stamps follow the list's
  // order.
  for (const Picture& picture : pictures)
    if (!picture.key.image.empty()) basis += "\n" + fileStamp(picture.key.image);
  return basis;
}

}  // namespace marvot
