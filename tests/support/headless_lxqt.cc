/*
 * Runs an LXQt desktop for a test as a throw-away user and controls it from outside, through
 * D-Bus, wmctrl and pictures of the X root window. The constructors differ in the display and in
 * who starts the window manager, but each has display, user and buses ready before the desktop
 * starts, and each ends in waitForDesktop. Programs get their surroundings from environment(),
 * which reads the display name, the user and the bus addresses, so these must be set before asUser
 * or run is called.
 */
#include "tests/support/headless_lxqt.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr int kStartMs = 20000;

// Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1 ms still gives 1. A timeoutMs
// of 0 stays 0, which timeout takes as no limit at all. A program that ignores the first signal is
// killed 2 seconds later.
std::vector<std::string> withDeadline(int timeoutMs, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {"timeout", "-k", "2", std::to_string((timeoutMs + 999) / 1000)};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

std::vector<std::string> pcmanfmCall(const std::string& method,
                                     const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {
      "gdbus",         "call",         "--session", "--dest", "org.pcmanfm.PCManFM",
      "--object-path", "/Application", "--method",  method};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

HeadlessLxqt::HeadlessLxqt(int width, int height)
    : width_(width),
      height_(height),
      virtualDisplay_(std::make_unique<VirtualDisplay>(width, height, 24)),
      display_(virtualDisplay_->name()),
      user_(std::make_unique<SessionUser>("lxqt-test")) {
  virtualDisplay_->startWindowManager({"one", "two", "three", "four"});
  buses_ = startSessionBuses(*user_);
  startDesktop();
}

HeadlessLxqt::HeadlessLxqt(Screens screens)
    : width_(kOutputWidth * screens.count),
      height_(kOutputHeight),
      realDisplay_(std::make_unique<RealDisplay>(kOutputWidth, kOutputHeight)),
      display_(realDisplay_->name()),
      user_(std::make_unique<SessionUser>("lxqt-test")) {
  // pcmanfm-qt takes each RandR output for a screen.
  realDisplay_->addOutputs(screens.count, kOutputWidth, kOutputHeight);
  buses_ = startSessionBuses(*user_);
  startOpenbox();
  startDesktop();
}

HeadlessLxqt::HeadlessLxqt(const std::function<void(HeadlessLxqt&)>& beforeLogin)
    : width_(640),
      height_(480),
      virtualDisplay_(std::make_unique<VirtualDisplay>(width_, height_, 24)),
      display_(virtualDisplay_->name()),
      user_(std::make_unique<SessionUser>("lxqt-test")) {
  buses_ = startSessionBuses(*user_);
  // Without a window manager named, the session manager asks for one in a dialog.
  writeHomeFile(".config/lxqt/session.conf", "[General]\nwindow_manager=openbox\n");
  // The user, display and buses exist by now but nothing runs on them, so beforeLogin can write
  // files, add environment words and even replace the session.conf above.
  beforeLogin(*this);
  Launch launch;
  launch.argv = asUser({"startlxqt"});
  launch.errPath = *user_ / "lxqt-session.log";
  // In this mode desktop_ holds startlxqt, the parent of the whole session, not pcmanfm-qt itself.
  desktop_ = std::make_unique<Child>(launch);
  waitForDesktop();
}

HeadlessLxqt::~HeadlessLxqt() {
  // Ends everything that runs as the user first, so that the resets below only clear up after
  // ended processes. The user goes last, since the others ran as it.
  user_->killAll();
  desktop_.reset();
  windowManager_.reset();
  buses_.daemons.clear();
  user_.reset();
}

std::string HeadlessLxqt::settingsFile() const {
  return user_->home() + "/.config/pcmanfm-qt/lxqt/settings.conf";
}

std::vector<std::string> HeadlessLxqt::environment() const {
  std::vector<std::string> words = {"HOME=" + user_->home(),
                                    "XDG_RUNTIME_DIR=" + user_->runtime(),
                                    "PATH=/usr/local/bin:/usr/bin:/bin",
                                    "LANG=C.UTF-8",
                                    "DISPLAY=" + display_,
                                    "XDG_CURRENT_DESKTOP=LXQt",
                                    "XDG_SESSION_TYPE=x11",
                                    "DBUS_SESSION_BUS_ADDRESS=" + buses_.session,
                                    "DBUS_SYSTEM_BUS_ADDRESS=" + buses_.system};
  words.insert(words.end(), extra_.begin(), extra_.end());
  return words;
}

std::vector<std::string> HeadlessLxqt::asUser(const std::vector<std::string>& argv) const {
  return user_->inSession(argv, environment());
}

common::Captured HeadlessLxqt::run(const std::vector<std::string>& argv, int timeoutMs) const {
  // The deadline wraps the whole command, the change of user included; asUser alone has none.
  return common::captureProgram(withDeadline(timeoutMs, asUser(argv)));
}

std::string HeadlessLxqt::userCopy(const std::string& program) const {
  return user_->userCopy(program);
}

void HeadlessLxqt::writeHomeFile(const std::string& name, const std::string& content) const {
  user_->writeHomeFile(name, content);
}

// Openbox as the session's window manager, with four desktops and no switch popup, as
// the virtual display's own gets.
void HeadlessLxqt::startOpenbox() {
  writeHomeFile(".config/openbox/rc.xml",
                "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                "<desktops><number>4</number><firstdesk>1</firstdesk>"
                "<popupTime>0</popupTime></desktops>\n</openbox_config>\n");
  Launch launch;
  launch.argv = asUser({"openbox", "--config-file", user_->home() + "/.config/openbox/rc.xml"});
  launch.errPath = *user_ / "openbox.log";
  windowManager_ = std::make_unique<Child>(launch);
  // wmctrl -d prints a line for each desktop, so four lines show both that openbox answers and
  // that it has taken the number from rc.xml.
  const bool up = waitUntilByClock(kStartMs, [&] {
    const common::Captured desktops = run({"wmctrl", "-d"});
    return desktops.status == 0 &&
           std::count(desktops.output.begin(), desktops.output.end(), '\n') == 4;
  });
  if (!up) throw std::runtime_error("openbox did not start: " + readFile(*user_ / "openbox.log"));
}

void HeadlessLxqt::startDesktop() {
  Launch launch;
  launch.argv = asUser({"pcmanfm-qt", "--desktop", "--profile=lxqt"});
  launch.errPath = *user_ / "pcmanfm-qt.log";
  desktop_ = std::make_unique<Child>(launch);
  waitForDesktop();
}

void HeadlessLxqt::waitForDesktop() {
  // pcmanfm-qt takes its bus name before it turns its desktop on: ready once it says so.
  const bool up = waitUntilByClock(kStartMs, [&] {
    return run(ownerQuery("org.pcmanfm.PCManFM")).output.find("true") != std::string::npos &&
           run(pcmanfmCall("org.freedesktop.DBus.Properties.Get",
                           {"org.pcmanfm.Application", "desktopManagerEnabled"}))
                   .output.find("true") != std::string::npos;
  });
  // The two logs belong to the two ways of starting: startDesktop writes the first, the login
  // constructor the second.
  if (!up)
    throw std::runtime_error("pcmanfm-qt did not start: " + readFile(*user_ / "pcmanfm-qt.log") +
                             readFile(*user_ / "lxqt-session.log"));
}

void HeadlessLxqt::stopDesktop() {
  run(pcmanfmCall("org.pcmanfm.Application.quit"));
  // The quit call's own result is ignored; the exit of the process is what counts. After 10
  // seconds without one it is killed, and the reset leaves desktop_ empty for the next
  // startDesktop.
  if (desktop_ && desktop_->waitForExit(10000) < 0) desktop_->kill();
  desktop_.reset();
}

Screenshot HeadlessLxqt::capture() const {
  // Runs outside the session, needing only the display's name. Depth 8 gives a PPM maximum of 255,
  // the only one parsePpm accepts.
  const common::Captured result = common::captureProgram(withDeadline(
      10000, {"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:-"}));
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

}  // namespace testsupport
