/*
 * Turns a desktop number into a list entry and that entry into a finished wallpaper. chooseEntry
 * fills a Choice, and renderChoice lays the image over a black wallpaper made beforehand. With a
 * rows listener the loader is offered a view into that wallpaper to decode into; otherwise the
 * image is loaded apart and drawn afterwards.
 */
#include "service/core/wallpaper.h"

#include <algorithm>
#include <cstdlib>

#include "common/wallpaper_list.h"
#include "service/core/desktop_choice.h"

namespace marvot {
namespace {

using common::Entry;

// Relative paths mean the same to the program in a terminal and to the watcher.
std::string absoluteImagePath(const std::string& image) {
  // With HOME=/home/u, "pics/a.jpg" becomes "/home/u/pics/a.jpg"; without HOME it becomes
  // "/pics/a.jpg".
  if (!image.empty() && image[0] == '/') return image;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/" + image;
}

Mode modeOf(const Entry& entry, size_t number, std::vector<std::string>& messages) {
  Mode mode = Mode::kScale;
  if (!modeFromWord(entry.mode, mode))
    messages.push_back("warning: unknown mode \"" + entry.mode + "\" in entry " +
                       std::to_string(number + 1) + ", shown as Scale");
  return mode;
}

}  // namespace

bool onlyWarnings(const std::vector<std::string>& messages, size_t from) {
  // rfind from position 0 can match only at the start, so it tests the prefix. An empty range
  // counts as only warnings.
  return std::all_of(messages.begin() + static_cast<long>(from), messages.end(),
                     [](const std::string& message) { return message.rfind("warning: ", 0) == 0; });
}

bool chooseEntry(long desktop, Choice& choice, std::vector<std::string>& messages) {
  const char* home = std::getenv("HOME");
  const std::string path = common::wallpaperListPath(home ? home : "");
  std::vector<Entry> entries;
  std::string error;
  if (!common::readWallpaperList(path, entries, error)) {
    messages.push_back(error);
    return false;
  }
  if (entries.empty()) {
    messages.push_back("no wallpaper entries in " + path);
    return false;
  }
  choice.number = entryIndexFor(desktop, entries.size());
  const Entry& entry = entries[choice.number];
  if (entry.image.empty()) {
    messages.push_back("entry " + std::to_string(choice.number + 1) + " of " + path +
                       " names no image: \"" + entry.line + "\"");
    return false;
  }
  choice.mode = modeOf(entry, choice.number, messages);
  choice.image = absoluteImagePath(entry.image);
  return true;
}

PixbufPtr renderChoice(const Choice* choice, const Geometry& geometry,
                       std::vector<std::string>& messages, const WallpaperRows& rows,
                       int decoders) {
  std::string error;
  PixbufPtr wallpaper = newWallpaper(geometry, error);
  if (!wallpaper) {
    messages.push_back(error);
    return nullptr;
  }
  if (!choice) return wallpaper;
  PixbufPtr view;
  int top = 0;
  LoadOptions options;
  options.decoders = decoders;
  if (rows) {
    options.view = [&](ImageSize natural) {
      view = placedView(wallpaper.get(), choice->mode, geometry, natural, top);
      // Above the picture the wallpaper stays black.
      if (view) rows(wallpaper.get(), 0, top);
      return view.get();
    };
    // The loader counts rows from the picture's top: with top 40, its rows 0 to 16 are reported as
    // 40 to 56. top is captured by reference because the view callback sets it later.
    options.rowsDone = [&](int from, int to) { rows(wallpaper.get(), top + from, top + to); };
  }
  const PixbufPtr image =
      loadImage(choice->image, neededSize(choice->mode, geometry), error, options);
  if (image && !error.empty()) messages.push_back(error);  // shown in part
  if (!image) {
    messages.push_back(error);
    // What a failed decoder left in the wallpaper is no picture to show; the listener
    // hears of the black one before the failed one goes.
    if (view) {
      // The view is dropped while the wallpaper it was placed in still exists; the move below
      // frees that wallpaper only after rows has returned. If no black one can be made, the result
      // is null.
      view.reset();
      PixbufPtr black = newWallpaper(geometry, error);
      if (black) rows(black.get(), 0, 0);
      wallpaper = std::move(black);
    }
    return wallpaper;
  }
  // Getting the view itself back means the picture is already in place, so drawing is skipped.
  // Without a listener view stays null, and a loaded image is always drawn here.
  if (image.get() != view.get())
    drawWallpaper(wallpaper.get(), image.get(), choice->mode, geometry);
  return wallpaper;
}

}  // namespace marvot
