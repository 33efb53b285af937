#pragma once

#include <string>
#include <vector>

#include "service/core/geometry.h"
#include "service/core/image_file.h"
#include "service/core/render.h"
#include "service/core/wallpaper_rows.h"

// One desktop's wallpaper as a pipeline: the list entry it shows, and that entry rendered
// into each monitor's rectangle.
namespace marvot {

// What a desktop shows: one list entry, read as data.
struct Choice {
  size_t number = 0;  // the entry's index in the list
  Mode mode = Mode::kScale;
  std::string image;  // an absolute path; a relative one in the list is taken from $HOME
};

// True when every message from from on is a warning: a warning leaves the desktop's own
// image on the screen, in part or in another mode.
bool onlyWarnings(const std::vector<std::string>& messages, size_t from = 0);

// The list entry for desktop, reading the list file afresh; a list file that is a FIFO,
// a device or a folder is refused unread. An unknown mode word becomes Scale with a warning
// added to messages. False with the reason added to messages when there is no image to show.
bool chooseEntry(long desktop, Choice& choice, std::vector<std::string>& messages);

// The chosen image rendered for geometry; an all-black wallpaper, with the reason added to
// messages, when the image cannot be read or there was no choice (null). Null only when
// not even that can be made. An image file cut short is shown as far as it goes, with a
// warning added to messages. rows, when given, hears of rows final before the end, which
// a JPEG decoded straight into its place gives; decoders as for loading the image.
PixbufPtr renderChoice(const Choice* choice, const Geometry& geometry,
                       std::vector<std::string>& messages,
                       const WallpaperRows& rows = WallpaperRows(), int decoders = 1);

}  // namespace marvot
