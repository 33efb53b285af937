#pragma once

#include <thread>

#include "service/core/picture.h"

// Keeping a shown wallpaper on disk without anyone waiting for the disk: a 3840 x 2160
// picture is 32 MiB to write and flush.
namespace marvot {

// Keeps shown as its picture says from a process of its own, at a lower priority, and
// returns at once, for a process about to end that someone waits for (the editor waits
// for marvot): the writer is its child, which it ends without waiting for, so whoever
// adopts orphans reaps it. Done here and now when no process can be made.
void keepShownAside(const ShownWallpaper& shown);

// A long-running process's writer: one thread at a lower priority that keeps the pictures
// it is given one after another, so that the process's events never wait for the disk.
class DiskKeeper {
 public:
  DiskKeeper() = default;
  // Waits for the picture being written.
  ~DiskKeeper();
  DiskKeeper(const DiskKeeper&) = delete;
  DiskKeeper& operator=(const DiskKeeper&) = delete;

  // Keeps shown once the picture before it is written.
  void keep(ShownWallpaper shown);

 private:
  std::thread writer_;
};

}  // namespace marvot
