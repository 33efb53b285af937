#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/headless_sway.h"
#include "tests/support/real_display.h"
#include "tests/support/root.h"
#include "tests/support/session_buses.h"
#include "tests/support/session_user.h"
#include "tests/support/virtual_display.h"

namespace testsupport {

// A KDE Plasma session of the test's own: KWin and plasmashell on a virtual X display, as
// a throw-away user with a session bus and a "system bus" of its own, animations off and a
// fixed number of virtual desktops. The Wayland session is KWin nested in that X display,
// with plasmashell as its Wayland client, so that both are read the same way: the X
// display's pixels. Every call into the session has a deadline.
class HeadlessPlasma {
 public:
  enum class Session { kX11, kWayland };
  HeadlessPlasma(Session session, int desktops, int width = 640, int height = 480);
  // Plasma on X11 over screens outputs of kOutputWidth × kOutputHeight side by side, on a
  // real X server (Xorg's dummy driver): Xvfb has one RandR output only, and Plasma gives a
  // desktop containment of its own to each output.
  HeadlessPlasma(int desktops, int screens);
  static constexpr int kOutputWidth = 640, kOutputHeight = 400;
  // A whole Plasma login instead: startplasma-x11 (or startplasma-wayland, whose KWin runs
  // in a window of the virtual display) starts KWin, the shell and what the XDG autostart
  // folders hold. beforeLogin writes the user's files first.
  HeadlessPlasma(const std::function<void(HeadlessPlasma&)>& beforeLogin, int desktops,
                 Session session = Session::kX11);
  HeadlessPlasma(const HeadlessPlasma&) = delete;
  HeadlessPlasma& operator=(const HeadlessPlasma&) = delete;
  ~HeadlessPlasma();

  const SessionUser& user() const { return *user_; }
  const std::string& xDisplay() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The session's environment as "NAME=value" words, plus extra.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // One more "NAME=value" for every program started in the session from now on.
  void addEnvironment(const std::string& word) { added_.push_back(word); }
  // argv as the user in the session, without a deadline: for a Child the test ends.
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const;
  // Runs argv as the user in the session, ended after timeoutMs.
  common::Captured run(const std::vector<std::string>& argv, int timeoutMs = 10000,
                       const std::vector<std::string>& extra = {}) const;
  // The X display of the session's X clients: the virtual display on X11, KWin's Xwayland
  // (such as ":7") on Wayland, "" while it has none.
  std::string clientDisplay() const;
  // A copy of program that the user can run, in the test's folder.
  std::string userCopy(const std::string& program) const;

  // KWin's desktop ids in order, and the current one's position.
  std::vector<std::string> desktopIds() const;
  long currentDesktop() const;
  // Switches with the session's own means: wmctrl on X11, KWin's D-Bus on Wayland.
  void switchTo(long desktop) const;

  // The X display's whole picture (import), empty when it could not be read.
  Screenshot capture() const;
  // The colour at (x, y) of the display.
  std::uint32_t pixel(int x, int y) const;
  // Writes a file in the user's home (folders made), owned by the user.
  void writeHomeFile(const std::string& name, const std::string& content) const;

 private:
  // Running a session as another user needs root: had first, so that a test run by a user
  // goes on through sudo before anything is made.
  RootFirst root_;
  Session session_;
  int width_, height_;
  std::unique_ptr<VirtualDisplay> virtualDisplay_;
  std::unique_ptr<RealDisplay> realDisplay_;
  std::string display_;  // the name of the one of them that runs
  std::unique_ptr<SessionUser> user_;
  SessionBuses buses_;
  std::string busAddress_, systemBusAddress_, waylandSocket_;
  std::vector<std::unique_ptr<Child>> children_;
  std::vector<std::string> added_;
  std::string programs_;  // a folder before the system's in PATH, "" for none
  void waitForKwin() const;
  void waitForShell() const;
  void startChild(const std::vector<std::string>& argv, const std::string& log,
                  const std::vector<std::string>& extra = {});
  void writeStartSettings(int desktops) const;
  void startBuses();
  void startKwin();
  void startShell();
  std::string evaluate(const std::string& script) const;
};

// A binary PPM of one colour, as a picture to show.
std::string solidPpm(int width, int height, std::uint32_t colour);

}  // namespace testsupport
