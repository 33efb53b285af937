#pragma once

#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/render.h"
#include "service/core/wallpaper.h"

// LXQt, whose desktop pcmanfm-qt draws: the wallpaper through pcmanfm-qt's own D-Bus call
// while it runs (one picture for all screens). pcmanfm-qt 1.2 remembers the picture such a
// call gives but not its mode, and saves what it remembers when it quits: without a
// settings file of the user's, "WallpaperMode=none", a plain colour at the next start;
// pcmanfm-qt 2 remembers both and saves them at each call as well. So the user's values go
// back both ways: the picture and mode by the call, every value by the file.
namespace marvot::shells::lxqt {

// Every setting show() changes, in [Desktop] of the profile's settings.conf. A saved
// setting's key is the profile's name, "/" and one of these.
const std::vector<std::string>& settingNames();

// pcmanfm-qt draws the desktop and answers on the session bus.
bool running();
// One: the call sets every screen's wallpaper.
int screens();
// The user's own values in the running pcmanfm-qt's profile.
std::vector<SavedSetting> save();
bool show(int screen, const Choice& choice, std::string& error);
// Shows the user's own picture (or, for a user who had none, the plain colour) again while
// pcmanfm-qt runs, then writes their values back into the settings file: a value they had
// as it was, one they never had removed.
void giveBack(const std::vector<SavedSetting>& settings);

// True for a backup key this driver writes.
bool ownsKey(const std::string& key);
// The settings file of profile: $XDG_CONFIG_HOME (or ~/.config)/pcmanfm-qt/PROFILE/settings.conf.
std::string settingsPath(const std::string& profile);

}  // namespace marvot::shells::lxqt
