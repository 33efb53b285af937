#include "editor/service.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/command.h"
#include "editor/state.h"

namespace editor {
namespace {

// Pathname expansion is off, so a desktop named "my *" reaches marvot as "*",
// not as the names of the files in the working folder.
constexpr char kServiceCommand[] = "set -f; marvot `wmctrl -d |sed '/*/!d;s,^.* ,,'`";
constexpr char kSwitchOn[] = "sed -i 's,^Run=.*,Run=on,' \"$HOME/.desktop.conf\"";
constexpr char kSwitchOff[] = "sed -i 's,^Run=.*,Run=off,' \"$HOME/.desktop.conf\"";
constexpr char kMakeLink[] = "ln -sfT /opt/bin/marvot \"$HOME/Startup/brisvel\"";

}  // namespace

void runService() { common::runCommand(kServiceCommand); }

void switchService(bool on) { common::runCommand(on ? kSwitchOn : kSwitchOff); }

void makeBootLink() { common::runCommand(kMakeLink); }

std::string bootLinkPath() { return HOME + "/Startup/brisvel"; }

bool deleteBootLink() {
  const std::string path = bootLinkPath();
  if (unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
  std::fprintf(stderr, "brisvel: cannot delete %s: %s\n", path.c_str(), std::strerror(errno));
  std::fflush(stderr);
  return false;
}

}  // namespace editor
