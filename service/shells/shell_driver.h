#pragma once

#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/wallpaper.h"

// The desktop shells that draw the background themselves (GNOME Shell, GNOME Flashback,
// Cinnamon, Plasma, LXQt's pcmanfm-qt): each has a driver in a file pair of its own, in a
// namespace of its own, that shows a list entry through the shell's own background
// setting, spoken through GSettings or GDBus. The watchers follow the workspaces; a
// driver only knows how to show, save and give back.
namespace marvot::shells {

struct ShellDriver {
  std::string name;  // "gnome", "flashback", "cinnamon", "plasma", "lxqt": messages and the backup
  // This session's background is drawn by this shell, and it can be reached now.
  bool (*running)();
  // How many screens have a background of their own (1 where one setting covers all).
  int (*screens)();
  // The user's own values of every setting show() changes, read now, before the first change.
  std::vector<SavedSetting> (*save)();
  // Shows choice on screen (0 .. screens()-1); false with the reason.
  bool (*show)(int screen, const Choice& choice, std::string& error);
  // Gives the settings back exactly as saved: a key the user had never set is reset, not
  // written.
  void (*giveBack)(const std::vector<SavedSetting>& settings);
};

// Every driver, the more specific before the more general (Flashback before GNOME, whose
// settings it shares).
const std::vector<ShellDriver>& shellDrivers();

// The first driver whose shell is running now; null when none is.
const ShellDriver* runningDriver();

// The driver whose name a saved setting carries; null for none of them.
const ShellDriver* driverNamed(const std::string& name);

}  // namespace marvot::shells
