#pragma once

#include <string>

#include "service/image_file.h"

// Placing an image on a screen-sized wallpaper.
namespace marvot {

enum class Mode {
  kScale,    // the whole image, as large as fits with its proportions kept, black bars
  kStretch,  // the whole image filling the screen, proportions ignored
  kCenter,   // natural size in the middle, cut at the edges or bordered black
  kTile,     // natural size, repeated from the top-left corner
};

// The mode a list entry's mode word names; false for any other word.
bool modeFromWord(const std::string& word, Mode& mode);

// A width × height RGB wallpaper showing the opaque RGB image as mode places it;
// null with a one-line message for an impossible size or too little memory.
PixbufPtr renderWallpaper(const GdkPixbuf* image, Mode mode, int width, int height,
                          std::string& error);

}  // namespace marvot
