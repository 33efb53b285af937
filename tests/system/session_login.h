#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

// Logging in to a desktop session as a user of an installed machine does: this
// build tree installed (to a staging folder), a home with a wallpaper list of
// four entries, and the session started the way a display manager starts it,
// through /etc/X11/Xsession.
//
// Each program of a session runs in a mount namespace of its own in which the
// staging folder's usr/local and opt stand at /usr/local and /opt, so the "Run at
// Boot" link's fixed target /opt/bin/marvot resolves as on an installed machine
// while the machine itself stays untouched.
namespace systemtest {

// The start of an argv that runs the rest as on an installed machine: in a mount namespace
// of its own in which stage's usr/local and opt stand at /usr/local and /opt.
std::vector<std::string> installedTreePrefix(const std::string& stage);

class LoginAccount {
 public:
  // Installs the build tree and writes the home; throws when the install fails.
  LoginAccount();
  LoginAccount(const LoginAccount&) = delete;
  LoginAccount& operator=(const LoginAccount&) = delete;

  // A path inside the home.
  std::string home(const std::string& relative = "") const;
  // The autostart script as installed, the program a window manager's startup
  // file names.
  static std::string startupProgram() { return "/usr/local/libexec/brisvel/brisvel-startup"; }

  // "Run at Boot" ticked as the editor ticks it with the service started: the link in
  // ~/Startup and the service switched on; unticked: the link gone.
  void tickRunAtBoot();
  void untickRunAtBoot();

  // argv run as on the installed machine (see above), in the home, with this
  // account's environment.
  testsupport::Launch installed(const std::vector<std::string>& argv) const;

  // /etc/X11/Xsession with the session's command, as a display manager starts it
  // on the current display; extraConfigDirs go after the installed /etc/xdg.
  std::unique_ptr<testsupport::Child> startSession(const std::string& command,
                                                   const std::string& extraConfigDirs = "") const;
  // What the sessions wrote to their log, ~/.xsession-errors.
  std::string sessionLog() const;

 private:
  testsupport::TempDir stage_, home_;
};

// The colour entry d of the account's list shows, "#RRGGBB".
std::string entryColour(long desktop);
// What the screen shows, windows included, at a spot that the sessions' panels
// leave free.
std::string screenColour();
// The current display's window manager has said it manages the screen
// (_NET_SUPPORTING_WM_CHECK) and how many desktops it has: that number, else 0.
long managedDesktops();
// A watcher of the service holds the current display's first screen.
bool watcherRunning();

// A session of the current display, started ticked: the screen shows the current
// desktop's entry within 15 s, and again after each of 12 switches by wmctrl -s.
// Failures are recorded; returns the time until the first show.
int expectEntriesAtLoginAndAfterSwitches(const LoginAccount& account);

// A session of the current display, started unticked: once the window manager
// manages the screen and marker exists (the session ran its startup commands),
// no watcher appears and no entry shows for waitMs.
void expectNothingStarted(const LoginAccount& account, const std::string& marker, int waitMs);

}  // namespace systemtest
