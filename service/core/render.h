#pragma once

#include <string>

#include "service/core/geometry.h"
#include "service/core/image_file.h"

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

// An all-black screen-sized RGB wallpaper; null with a one-line message for an impossible
// size or too little memory.
PixbufPtr newWallpaper(const Geometry& geometry, std::string& error);

// Draws the opaque RGB image placed by mode into each monitor's rectangle of the black
// wallpaper. Monitors outside the screen are left out.
void drawWallpaper(GdkPixbuf* wallpaper, const GdkPixbuf* image, Mode mode,
                   const Geometry& geometry);

// Both at once; all black for a null image.
PixbufPtr renderWallpaper(const GdkPixbuf* image, Mode mode, const Geometry& geometry,
                          std::string& error);

// The part of the black wallpaper that drawWallpaper fills with an image of size natural
// reduced to the size neededSize gives, so that a decoder can write it there itself: a
// view for the one monitor of geometry in Scale or Stretch, null otherwise. top is the
// view's first row in the wallpaper; the rows above it stay black.
PixbufPtr placedView(GdkPixbuf* wallpaper, Mode mode, const Geometry& geometry, ImageSize natural,
                     int& top);

}  // namespace marvot
