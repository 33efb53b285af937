#pragma once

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

// LXQt's desktop as its session starts it: openbox on a virtual X display and
// "pcmanfm-qt --desktop --profile=lxqt" covering the root, as a throw-away user with buses
// of its own. Every call into the session has a deadline.
class HeadlessLxqt {
 public:
  HeadlessLxqt(int width = 640, int height = 480);
  // The desktop over count outputs of kOutputWidth × kOutputHeight side by side, on a real
  // X server (Xorg's dummy driver): Xvfb has one RandR output only, and pcmanfm-qt places
  // the wallpaper by the outputs it sees.
  struct Screens {
    int count;
  };
  explicit HeadlessLxqt(Screens screens);
  static constexpr int kOutputWidth = 640, kOutputHeight = 400;
  // A whole LXQt login instead: startlxqt's session manager starts openbox, the desktop and
  // what the XDG autostart folders hold. beforeLogin writes the user's files first.
  explicit HeadlessLxqt(const std::function<void(HeadlessLxqt&)>& beforeLogin);
  HeadlessLxqt(const HeadlessLxqt&) = delete;
  HeadlessLxqt& operator=(const HeadlessLxqt&) = delete;
  ~HeadlessLxqt();

  const SessionUser& user() const { return *user_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::string settingsFile() const;

  std::vector<std::string> environment() const;
  // One more "NAME=value" for every program started in the session from now on.
  void addEnvironment(const std::string& word) { extra_.push_back(word); }
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const;
  common::Captured run(const std::vector<std::string>& argv, int timeoutMs = 10000) const;
  std::string userCopy(const std::string& program) const;
  void writeHomeFile(const std::string& name, const std::string& content) const;

  // Starts the desktop (again, after stopDesktop) and waits until it answers.
  void startDesktop();
  // Asks pcmanfm-qt to quit, as a logout does, and waits until it has.
  void stopDesktop();
  Screenshot capture() const;

 private:
  // Running a session as another user needs root: had first, so that a test run by a user
  // goes on through sudo before anything is made.
  RootFirst root_;
  int width_, height_;
  std::unique_ptr<VirtualDisplay> virtualDisplay_;
  std::unique_ptr<RealDisplay> realDisplay_;
  std::string display_;
  std::unique_ptr<SessionUser> user_;
  SessionBuses buses_;
  std::unique_ptr<Child> windowManager_, desktop_;
  std::vector<std::string> extra_;
  void startOpenbox();
  void waitForDesktop();
};

}  // namespace testsupport
