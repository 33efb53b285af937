// marvot [desktop-name]: shows the wallpaper the editor's list holds for a desktop and
// makes sure a watcher sets the others as the user switches to them.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service/desktops.h"
#include "service/settings.h"
#include "service/wallpaper.h"
#include "service/watcher.h"
#include "service/x_errors.h"

namespace {

// At login the window manager may start after us.
constexpr int kWindowManagerWaitMs = 10000;

int fail(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "marvot: %s\n", message.c_str());
  return 1;
}

int run(const std::vector<std::string>& arguments) {
  if (!marvot::serviceOn()) return 0;
  marvot::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return fail(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"");
  if (arguments.empty()) marvot::waitForWindowManager(display.get(), kWindowManagerWaitMs);
  const marvot::Desktops desktops = marvot::readDesktops(display.get());
  const long desktop = marvot::chooseDesktop(desktops, arguments);
  std::string error;
  const bool shown = marvot::showDesktopWallpaper(display.get(), desktop, error);
  // The other desktops may well be fine, so the watcher runs even when this one failed.
  std::string watcherError;
  if (!marvot::ensureWatcher(display.get(), desktops.current, watcherError) && shown)
    return fail(watcherError);
  return shown ? 0 : fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  marvot::installErrorHandlers();
  if (argc == 3 && std::strcmp(argv[1], marvot::kWatcherOption) == 0)
    return marvot::runWatcher(std::strtol(argv[2], nullptr, 10));
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
