#pragma once

#include <string>
#include <vector>

#include "service/shells/shell_driver.h"
#include "service/x11/desktop_backup.h"

// Desktop shells that draw the background themselves (GNOME Shell, Flashback, Cinnamon, ...)
// hide whatever the root shows: while the service is on, the desktop follower shows each
// desktop's entry through the shell's own settings instead, keeping the user's values in
// the same backup as the desktop programs' so that they come back the same ways.
namespace marvot {

// What the shell was last given.
struct ShellFollow {
  const shells::ShellDriver* driver = nullptr;  // the shell that drew it
  std::string shown;                            // mode and image, per screen
};

// Shows desktop's entry through the running shell unless it shows it already, saving the
// user's values of the shell's settings (into saved and the backup) before the first
// change. False when no shell draws this session's background; messages gets what the
// follower should say, once.
bool followShell(long desktop, ShellFollow& follow, std::vector<SavedSetting>& saved,
                 std::vector<std::string>& messages);

// Gives back the shells' settings among saved.
void giveBackShellSettings(const std::vector<SavedSetting>& saved);

}  // namespace marvot
