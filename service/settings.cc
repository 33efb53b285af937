#include "service/settings.h"

#include <cstdlib>

#include "common/wallpaper_list.h"

namespace marvot {

std::string runValue() {
  const char* home = std::getenv("HOME");
  // Read as data with the editor's own reader, so both always agree on the state.
  return common::readRunSwitch(common::settingsPath(home ? home : ""));
}

bool serviceOn() { return runValue() == "on"; }

}  // namespace marvot
