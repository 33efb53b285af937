#include "service/settings.h"

#include <cstdlib>

#include "common/file_read.h"
#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "service/report.h"

namespace marvot {

std::string settingsPath() {
  const char* home = std::getenv("HOME");
  return common::settingsPath(home ? home : "");
}

std::string runValue() {
  const std::string path = settingsPath();
  // No file means off, as for the editor; a file that is there but cannot be read is said.
  if (!common::pathExists(path)) return "";
  std::string text, reason;
  if (!common::readWholeFile(path, text, &reason)) {
    report("cannot read " + path + ": " + reason);
    return "";
  }
  return common::trim(common::runSwitch(text));
}

bool serviceOn() { return runValue() == "on"; }

}  // namespace marvot
