#include "service/settings.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/command.h"

namespace marvot {

std::string runValue() {
  const char* home = std::getenv("HOME");
  const std::string path = std::string(home ? home : "") + "/.desktop.conf";
  struct stat info;
  // Sourcing a missing file only makes the shell complain; the value is empty either way.
  if (stat(path.c_str(), &info) != 0) return "";
  // The same command as the editor's, so both always agree on the state.
  return common::captureCommand(". \"$HOME/.desktop.conf\" ; echo \"$Run\"");
}

bool serviceOn() { return runValue() == "on"; }

}  // namespace marvot
