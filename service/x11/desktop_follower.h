#pragma once

#include <thread>

#include "common/unique_fd.h"

// Desktop programs that draw a desktop window over the root window (pcmanfm --desktop,
// xfdesktop, caja) would hide the wallpaper; while the watcher runs, this shows each
// desktop's entry through the program's own background setting instead, and gives the
// user's own settings back when the service is switched off, its program is removed, or
// the watcher ends.
namespace marvot {

// Follows the desktop programs on a thread with a connection of its own, from construction
// to destruction; the destructor gives the user's settings back.
class DesktopFollower {
 public:
  DesktopFollower();
  ~DesktopFollower();
  DesktopFollower(const DesktopFollower&) = delete;
  DesktopFollower& operator=(const DesktopFollower&) = delete;

 private:
  common::UniqueFd stopRead_, stopWrite_;
  std::thread worker_;
};

// Gives back settings that a watcher which could not end in order left changed, or that
// a service no longer started at login (or no longer on) left with the program; a backup
// that is refused is said, and nothing comes back from it.
void giveBackDesktopSettings();

}  // namespace marvot
