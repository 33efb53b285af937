#pragma once

#include <string>
#include <vector>

#include "service/core/geometry.h"
#include "service/core/picture.h"

// What each desktop shows, as pictures the watcher's store can hold: keyed by everything
// their pixels depend on, so that a changed list, image file or screen is never answered
// by a stale picture, and desktops that show the same image the same way share one.
namespace marvot {

// The geometry as key text.
std::string geometryKey(const Geometry& geometry);

// The picture of desktop for geometry, reading the list file and the image file's state
// now; bytesPerPixel is what the server spends on a pixel of the screen's depth. When
// no entry can be chosen the picture is black, and saying why is part of it.
Picture desktopPicture(long desktop, const Geometry& geometry, size_t bytesPerPixel);

// True when the messages of showing picture say nothing went wrong: its entry was chosen,
// and nothing but warnings was said.
bool shownAsChosen(const Picture& picture, const std::vector<std::string>& messages);

// The pictures of desktops 0 to count - 1, each once, nearest the current one first: the
// current, the next, the previous, the one after the next, and so on.
std::vector<Picture> desktopPictures(long current, long count, const Geometry& geometry,
                                     size_t bytesPerPixel);

// What a plan of pictures was made from: the list and settings files, the images and the
// screen. A different basis means the plan must be made again.
std::string planBasis(const std::vector<Picture>& pictures, const Geometry& geometry, long count);

}  // namespace marvot
