// marvot [desktop-name]: shows the wallpaper the editor's list holds for a desktop on every
// monitor and makes sure a watcher follows desktop switches and screen changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/standard_descriptors.h"
#include "service/core/library_messages.h"
#include "service/core/report.h"
#include "service/shells/gnome_watch.h"
#include "service/shells/plasma.h"
#include "service/shells/shell_driver.h"
#include "service/wayland/launcher.h"
#include "service/wayland/session.h"
#include "service/wayland/watcher.h"
#include "service/x11/desktop_follower.h"
#include "service/x11/launcher.h"
#include "service/x11/watcher.h"
#include "service/x11/x_errors.h"

namespace {

constexpr char kUsage[] =
    "Usage: marvot [desktop-name]\n"
    "Shows the wallpaper that the list ~/.brisvel/brisvel.lst holds for a desktop on every\n"
    "monitor, and starts a watcher that shows each desktop's wallpaper as you switch to it.\n"
    "desktop-name is a desktop's name, or the last word of it; without it, or when no\n"
    "desktop matches, the current desktop is meant. Nothing is done unless\n"
    "~/.desktop.conf holds the line Run=on.\n"
    "On a Wayland compositor (WAYLAND_DISPLAY names one that offers the wlr layer shell) each\n"
    "output shows the wallpaper of its own workspace, from sway's IPC (SWAYSOCK), wayfire's\n"
    "(WAYFIRE_SOCKET), Hyprland's or the ext-workspace protocol; otherwise the X display\n"
    "DISPLAY names is used.\n"
    "  --give-back  give the desktop programs their own backgrounds back, if the service\n"
    "               changed them, and exit\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n";

// Returns the exit status, so main can report and leave in one statement.
int fail(const std::string& message) {
  marvot::report(message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so no socket of ours stands in for standard error.
  common::openClosedStandardDescriptors();
  marvot::takeOverLibraryMessages();
  marvot::installErrorHandlers();
  if (argc == 3 && std::strcmp(argv[1], marvot::kWatcherOption) == 0)
    return marvot::runWatcher(static_cast<int>(std::strtol(argv[2], nullptr, 10)));
  if (argc == 2 && std::strcmp(argv[1], marvot::wayland::kWatcherOption) == 0)
    return marvot::wayland::runWatcher();
  if (argc == 2 && std::strcmp(argv[1], marvot::shells::gnome::kExtensionWatcherOption) == 0)
    return marvot::shells::gnome::runExtensionWatcher();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--give-back") {
      marvot::giveBackDesktopSettings();
      return 0;
    }
    if (argument == "--version") {
      std::puts("marvot " MARVOT_VERSION);
      return 0;
    }
    if (!argument.empty() && argument[0] == '-')
      return fail("unknown option \"" + argument + "\" (see marvot --help)");
  }
  // The Wayland backend when the session's compositor can show wallpapers, X11 otherwise.
  // A shell that draws the desktop itself would cover a background surface of ours (Plasma's
  // Wayland session offers the layer shell too): it is driven through its own settings, the
  // workspaces read on its X display. Plasma's is known by the session before its shell is
  // up, as at a login.
  std::string noWayland;
  if (!marvot::shells::runningDriver() && !marvot::shells::plasma::session() &&
      marvot::wayland::layerShellOffered(noWayland))
    return marvot::wayland::showAndWatch();
  // GNOME Shell on Wayland tells the workspace through the package's extension, which
  // needs no X connection; otherwise the service would be the X client that starts
  // Xwayland, and keeps it up for the whole session.
  int status = 0;
  std::string noExtension;
  if (marvot::shells::gnome::showAndWatchByExtension(status, noExtension)) return status;
  if (!noExtension.empty())
    marvot::report(noExtension + "; the workspaces are read on Xwayland instead");
  if (std::getenv("WAYLAND_DISPLAY") == nullptr || !*std::getenv("WAYLAND_DISPLAY"))
    noWayland.clear();
  return marvot::showAndWatch(arguments, noWayland);
}
