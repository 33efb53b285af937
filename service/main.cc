// marvot [desktop-name]: shows the wallpaper the editor's list holds for a desktop on every
// monitor and makes sure a watcher follows desktop switches and screen changes.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service/desktop_follower.h"
#include "service/desktops.h"
#include "service/monitors.h"
#include "service/report.h"
#include "service/settings.h"
#include "service/wallpaper.h"
#include "service/watcher.h"
#include "service/x_errors.h"

namespace {

constexpr char kUsage[] =
    "Usage: marvot [desktop-name]\n"
    "Shows the wallpaper that the list ~/.brisvel/brisvel.lst holds for a desktop on every\n"
    "monitor, and starts a watcher that shows each desktop's wallpaper as you switch to it.\n"
    "desktop-name is a desktop's name, or the last word of it; without it, or when no\n"
    "desktop matches, the current desktop is meant. Nothing is done unless\n"
    "~/.desktop.conf holds the line Run=on.\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

int fail(const std::string& message) {
  marvot::report(message);
  return 1;
}

int show(const std::vector<std::string>& arguments) {
  if (!marvot::serviceOn()) {
    // A desktop program's own background comes back even after a watcher that was killed.
    marvot::giveBackDesktopSettings();
    return 0;
  }
  marvot::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return fail(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"");
  // Without a window manager this is desktop 0; the watcher follows one that comes later.
  const marvot::Desktops desktops = marvot::readDesktops(display.get());
  const long desktop = marvot::chooseDesktop(desktops, arguments);
  std::vector<std::string> messages;
  const bool shown = marvot::showDesktopWallpaper(display.get(), desktop,
                                                  marvot::readGeometry(display.get()), messages);
  for (const std::string& message : messages) marvot::report(message);
  // The other desktops may well be fine, so the watcher runs even when this one failed. It
  // answers switches away from the desktop current now; a desktop named here stays shown.
  std::string watcherError;
  if (!marvot::ensureWatcher(display.get(), desktops.current, watcherError)) {
    marvot::report(watcherError);
    return 1;
  }
  return shown ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  marvot::installErrorHandlers();
  if (argc == 3 && std::strcmp(argv[1], marvot::kWatcherOption) == 0)
    return marvot::runWatcher(std::strtol(argv[2], nullptr, 10));
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::puts("marvot " MARVOT_VERSION);
      return 0;
    }
    if (!argument.empty() && argument[0] == '-')
      return fail("unknown option \"" + argument + "\" (see marvot --help)");
  }
  return show(arguments);
}
