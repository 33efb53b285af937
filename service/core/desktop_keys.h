#pragma once

#include <string>
#include <vector>

// The settings of each desktop program that the service may change, so that a backup of
// them can be told from anything else.
namespace marvot {

// pcmanfm's desktop settings file of a profile:
// $XDG_CONFIG_HOME (or $HOME/.config) + "/pcmanfm/" + profile + "/desktop-items-0.conf".
std::string pcmanfmItemsPath(const std::string& profile);

// The settings of org.mate.background that the service sets for caja.
const std::vector<std::string>& cajaKeys();

// True when key names a setting the service changes of program (as the backup names it).
bool changedByService(const std::string& program, const std::string& key);

}  // namespace marvot
