#pragma once

#include <string>

#include "service/core/render.h"

// The words the desktops' own background settings use for a mode, for the programs that
// share them.
namespace marvot {

// pcmanfm's --wallpaper-mode and pcmanfm-qt's wallpaper mode: fit, stretch, center, tile.
std::string pcmanfmMode(Mode mode);

// The picture-options of the GSettings background schemas (MATE's caja, GNOME, Flashback,
// Cinnamon): scaled, stretched, centered, wallpaper.
std::string pictureOption(Mode mode);

}  // namespace marvot
