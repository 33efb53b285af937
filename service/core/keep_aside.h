#pragma once

#include "service/core/picture.h"

// Keeping a shown wallpaper on disk without anyone waiting for the disk.
namespace marvot {

// Keeps shown as its picture says from a process of its own, at a lower priority, and
// returns at once: neither a caller waiting for this process (the editor waits for
// marvot) nor the watcher's events wait for 24 MiB to be written and flushed. Nobody is
// left to reap the writer. Done here and now when no process can be made.
void keepShownAside(const ShownWallpaper& shown);

}  // namespace marvot
