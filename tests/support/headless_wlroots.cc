/*
 * Runs a wlroots compositor as a throw-away user and builds the command line of each program that
 * joins its session. The constructor claims the uid and makes its folders, start() launches the
 * compositor and learns its Wayland display, and the destructor ends the processes before giving
 * the uid back. run() builds on asUser(), and that on environment(), which reads the display and
 * the session words afresh at each call, so clients belong after start() has found the display.
 */
#include "tests/support/headless_wlroots.h"

#include <signal.h>
#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/headless_sway.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;
// Every program the test runs in the session ends within this, or is taken for hung.
constexpr char kCallSeconds[] = "10";

// The socket's name, not its path: from "wayland-1" and "wayland-1.lock" it gives "wayland-1".
// Empty means not there yet, and start() asks again.
std::string waylandSocket(const std::string& runtime) {
  for (const std::string& name : folderEntries(runtime))
    if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) return name;
  return "";
}

}  // namespace

// Members are initialised in the order the class declares them, so dir_ and uid_ must stay
// declared before programs_, which takes both.
HeadlessWlroots::HeadlessWlroots() : uid_(claimTestUid()), programs_(dir_.path(), uid_) {
  claimSharedSocketFolders();
  // Only the user's own folders below are closed to others.
  chmod(dir_.path().c_str(), 0755);
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  makeUserFolder(runtime_, 0700, uid_);
  makeUserFolder(home_, 0755, uid_);
}

HeadlessWlroots::~HeadlessWlroots() {
  if (compositor_ && compositor_->running()) {
    ::kill(compositor_->pid(), SIGTERM);
    compositor_->waitForExit(5000);
  }
  compositor_.reset();
  endUserProcesses(uid_);
  // Last, so that no other test can claim the uid while processes still run under it.
  releaseTestUid(uid_);
}

void HeadlessWlroots::start(const std::string& name, const std::vector<std::string>& argv,
                            int outputs, const std::vector<std::string>& extra,
                            const std::function<bool()>& ready) {
  std::vector<std::string> words = {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                    "WLR_LIBINPUT_NO_DEVICES=1",
                                    "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)};
  words.insert(words.end(), extra.begin(), extra.end());
  Launch launch;
  launch.argv = asUser(argv, words);
  launch.errPath = file(name + ".log");
  compositor_ = std::make_unique<Child>(launch);
  const bool up = waitUntilByClock(kStartMs, [&] {
    // Stored before ready() is called, so that programs ready() runs in the session get
    // WAYLAND_DISPLAY.
    waylandDisplay_ = waylandSocket(runtime_);
    return !waylandDisplay_.empty() && ready();
  });
  if (!up)
    throw std::runtime_error("headless " + name + " did not start: " + readFile(launch.errPath));
}

std::vector<std::string> HeadlessWlroots::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                                    "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  words.insert(words.end(), sessionWords_.begin(), sessionWords_.end());
  if (!waylandDisplay_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  // extra goes last because env lets the later of two settings of one name win.
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> HeadlessWlroots::asUser(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& extra) const {
  return asUserReaching(uid_, programs_, environment(extra), argv);
}

common::Captured HeadlessWlroots::run(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extra) const {
  // timeout stands inside the user's command, and KILL cannot be caught: {"grim"} runs as "timeout
  // -s KILL 10 grim".
  std::vector<std::string> bounded = {"timeout", "-s", "KILL", kCallSeconds};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  return common::captureProgram(asUser(bounded, extra));
}

}  // namespace testsupport
