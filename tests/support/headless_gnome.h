#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/headless_sway.h"
#include "tests/support/root.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace testsupport {

// The desktop shells that draw the background from their own settings.
enum class GnomeShell {
  kShellX11,      // gnome-shell --x11 on an Xvfb
  kShellWayland,  // gnome-shell --headless with one virtual monitor, and its Xwayland
  kFlashback,     // metacity and gnome-flashback on an Xvfb
  kCinnamon,      // cinnamon-session on an Xvfb
  // gnome-session's X11 session on an Xvfb: GNOME Shell and the settings daemons, and the
  // XDG autostart entries, as a login starts them.
  kGnomeSessionX11,
  // gnome-session's GNOME Flashback (metacity) session on an Xvfb, likewise.
  kFlashbackSession,
  // gnome-session's Wayland session: GNOME's own session definition, whose shell component
  // runs GNOME Shell headless with one virtual monitor (the user's own entry for it), and
  // the settings daemons and XDG autostart entries on the shell's Wayland and Xwayland.
  kGnomeSessionWayland,
  // The same Wayland login as a display manager starts it where the user has a systemd user
  // manager: gnome-session hands the session to the manager, which runs GNOME Shell and the
  // settings daemons as its units, and mutter starts Xwayland only for the first X client.
  kGnomeUserManagerWayland,
};

// Whether this machine has what a login through a systemd user manager needs: the manager,
// the user bus it starts, and gnome-session's units.
bool userManagerLoginRuns();

// "gnome-x11", "gnome-wayland", "flashback", "cinnamon": for test names.
std::string shellName(GnomeShell shell);

// A session whose shell died on its own before it was ready.
struct ShellCrashed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A headless session of one of those shells, as a throw-away user with its own home,
// 0700 XDG_RUNTIME_DIR, session bus and private system bus, with four fixed workspaces.
// settings ("schema key value" each) are set before the shell starts, as the user's own.
class HeadlessGnome {
 public:
  // prepare runs once the home exists, before the session starts: to put files there and
  // to add to the session's environment.
  HeadlessGnome(GnomeShell shell, const std::vector<std::string>& settings = {},
                const std::function<void(HeadlessGnome&)>& prepare = nullptr);
  HeadlessGnome(const HeadlessGnome&) = delete;
  HeadlessGnome& operator=(const HeadlessGnome&) = delete;
  // Ends every process of the user and removes what its X servers left in /tmp.
  ~HeadlessGnome();

  static constexpr int kWidth = 1024, kHeight = 768;

  GnomeShell shell() const { return shell_; }
  uid_t uid() const { return uid_; }
  std::string operator/(const std::string& name) const { return home_ + "/" + name; }
  // The X display the session's X clients use: the Xvfb, or the shell's Xwayland.
  const std::string& xDisplay() const { return xDisplay_; }

  // A "NAME=value" the whole session gets, such as XDG_CONFIG_DIRS; for prepare.
  void addEnvironment(const std::string& word) { added_.push_back(word); }
  // The session's environment as "NAME=value" words, plus extra.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // argv run as the user in the session, waited for (at most 20 s).
  common::Captured run(const std::vector<std::string>& argv) const;
  // A launch of argv as the user in the session, for a child that stays.
  Launch launch(const std::vector<std::string>& argv) const;
  // Writes a file into the home (its folder made first), the user's.
  void writeHomeFile(const std::string& name, const std::string& content) const;
  // A program copied where the user may run it, whatever folder the build tree lies in.
  std::string userCopy(const std::string& program) const;

  // The value of a key as gsettings prints it, and whether the user has set it.
  std::string setting(const std::string& schema, const std::string& key) const;
  bool userSet(const std::string& schema, const std::string& key) const;
  // Every key of schema with its value, as gsettings lists them.
  std::string settings(const std::string& schema) const;

  // The shell's own means: wmctrl -s on X11; on Wayland a key binding, pressed by the
  // shell's own D-Bus method for shortcuts... (mutter's Xwayland root follows either).
  void switchTo(int workspace) const;
  // How many workspaces the shell has now, as the X root tells.
  int workspaceCount() const;
  // The workspace the shell shows now, from _NET_CURRENT_DESKTOP on xDisplay.
  long currentWorkspace() const;

  // The whole screen: import on the Xvfb; the shell's screenshot interface on Wayland.
  Screenshot capture() const;
  // The program that asks GNOME Shell for its pixels (shell_screenshot.cc), where the
  // user may run it.
  std::string screenshotTool() const;

  // What tells for certain that the shell died on its own, or "" while it has not. Only
  // Cinnamon is looked at: its launcher answers cinnamon's death by a signal with metacity
  // in its place and a "Cinnamon just crashed" dialog over the screen.
  std::string shellCrash() const;
  // As the session ends, the destructor writes there what shellCrash() says.
  void reportCrashTo(std::string* crash) { crashReport_ = crash; }

 private:
  // Running a session as another user needs root: had first, so that a test run by a user
  // goes on through sudo before anything is made.
  RootFirst root_;
  GnomeShell shell_;
  TempDir dir_;
  uid_t uid_ = 0;
  std::string runtime_, home_, xDisplay_, xAuthority_, waylandDisplay_, sessionBus_;
  std::unique_ptr<VirtualDisplay> xvfb_;
  std::unique_ptr<Child> session_;
  std::vector<std::string> added_;
  std::string* crashReport_ = nullptr;
  bool ready();
  bool failed() const;
  bool onWayland() const;
  // The cgroup the user manager runs in, "" without one.
  std::string cgroup_;
  std::vector<std::string> sessionArgv();
  void makeUserManagerCgroup();
  void removeUserManagerCgroup();
};

// Runs attempt, whose session reports its crash to the string it is given; when that shell
// crashed on its own, the attempt's failures are shown but not counted and attempt runs
// once more in a new session, whose failures count, crash or not.
void onceMoreIfTheShellCrashed(const std::function<void(std::string& crash)>& attempt);

}  // namespace testsupport
