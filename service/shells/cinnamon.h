#pragma once

#include <string>
#include <vector>

#include "service/shells/shell_driver.h"

// Cinnamon: its settings daemon draws org.cinnamon.desktop.background into the root window, and
// Cinnamon blends each change in unless told not to.
namespace marvot::shells::cinnamon {

// Every setting show changes, as the backup names them ("schema key").
std::vector<std::string> keys();

bool running();
int screens();
std::vector<SavedSetting> save();
bool show(int screen, const Choice& choice, std::string& error);
void giveBack(const std::vector<SavedSetting>& settings);

}  // namespace marvot::shells::cinnamon
