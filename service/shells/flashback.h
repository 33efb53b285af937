#pragma once

#include <string>
#include <vector>

#include "service/shells/shell_driver.h"

// GNOME Flashback: its desktop window covers the screen and draws org.gnome.desktop.background,
// fading in each change unless told not to.
namespace marvot::shells::flashback {

// Every setting show changes, as the backup names them ("schema key").
std::vector<std::string> keys();

bool running();
int screens();
std::vector<SavedSetting> save();
bool show(int screen, const Choice& choice, std::string& error);
void giveBack(const std::vector<SavedSetting>& settings);

}  // namespace marvot::shells::flashback
