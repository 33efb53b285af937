#pragma once

#include <string>

#include "service/image_file.h"
#include "service/monitors.h"

// Placing an image on a screen-sized wallpaper, into each monitor.
namespace marvot {

enum class Mode {
  kScale,    // the whole image, as large as fits with its proportions kept, black bars
  kStretch,  // the whole image filling the monitor, proportions ignored
  kCenter,   // natural size in the middle, cut at the edges or bordered black
  kTile,     // natural size, repeated from the monitor's top-left corner
};

// The mode a list entry's mode word names; false for any other word.
bool modeFromWord(const std::string& word, Mode& mode);

// The size an image must have at least for renderWallpaper in mode and geometry, so that
// it is decoded no larger: the largest any monitor shows it at.
NeededSize neededSize(Mode mode, const Geometry& geometry);

// A screen-sized RGB wallpaper with the opaque RGB image placed by mode into each monitor's
// rectangle, black elsewhere (all black for a null image); null with a one-line message
// for an impossible size or too little memory. Monitors outside the screen are left out.
PixbufPtr renderWallpaper(const GdkPixbuf* image, Mode mode, const Geometry& geometry,
                          std::string& error);

}  // namespace marvot
