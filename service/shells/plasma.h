#pragma once

#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/wallpaper.h"

// KDE Plasma, whose shell draws a desktop containment on each screen, X11 and Wayland
// alike: a wallpaper per screen through the shell's D-Bus interface (setWallpaper where the
// shell has it, desktop scripts otherwise), the workspaces from KWin's own D-Bus.
namespace marvot::shells::plasma {

// plasmashell answers on the session bus.
bool running();
// The session is Plasma's (XDG_CURRENT_DESKTOP names KDE), whose shell draws the desktop,
// also while it is still starting: at a login the autostart entries may run before it.
bool session();
// The screens Plasma gives a containment of their own; 1 when it cannot be asked.
int screens();
// The wallpaper settings of every desktop containment, as they are now.
std::vector<SavedSetting> save();
// Shows choice on screen's containment; false with the shell's reason.
bool show(int screen, const Choice& choice, std::string& error);
// Writes the saved settings back on their containments.
void giveBack(const std::vector<SavedSetting>& settings);

// True for a backup key this driver writes: a containment's number, "/" and a setting name.
bool ownsKey(const std::string& key);

}  // namespace marvot::shells::plasma
