#pragma once

#include <string>
#include <vector>

#include "service/shells/shell_driver.h"

// GNOME Shell, on X11 and Wayland: it draws org.gnome.desktop.background itself, over whatever the
// root window shows.
namespace marvot::shells::gnome {

// Every setting show changes, as the backup names them ("schema key").
std::vector<std::string> keys();

bool running();
int screens();
std::vector<SavedSetting> save();
bool show(int screen, const Choice& choice, std::string& error);
void giveBack(const std::vector<SavedSetting>& settings);

}  // namespace marvot::shells::gnome
