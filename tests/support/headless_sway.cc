#include "tests/support/headless_sway.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;
// Every call into the session ends within this, answered or not: a compositor may never
// answer (sway 1.10.1's grim waits for good on an output that was disabled and enabled
// again), and a test must fail then, not hang.
constexpr int kCallSeconds = 10;

std::string firstEntry(const std::string& folder, const std::string& prefix,
                       const std::string& notSuffix) {
  for (const std::string& name : folderEntries(folder))
    if (name.rfind(prefix, 0) == 0 &&
        (name.size() < notSuffix.size() ||
         name.compare(name.size() - notSuffix.size(), notSuffix.size(), notSuffix) != 0))
      return name;
  return "";
}

}  // namespace

HeadlessSway::HeadlessSway(const std::vector<std::string>& configLines)
    : uid_(claimUnusedUid()), programs_(dir_.path(), uid_) {
  // Only the user's own folders below are closed to others.
  chmod(dir_.path().c_str(), 0755);
  claimSharedSocketFolders();
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  makeOwned(runtime_, 0700, uid_);
  makeOwned(home_, 0755, uid_);
  // Without XWayland unless asked for: it takes an X display number, of which there are few.
  std::string config = "xwayland disable\n";
  for (const std::string& line : configLines) config += line + "\n";
  writeFile(dir_ / "sway.conf", config);
  chmod((dir_ / "sway.conf").c_str(), 0644);
  // XWayland lets in the local user by name, so the user needs an account; sway (and what
  // it starts) sees one in a mount namespace of its own, the system's accounts untouched.
  writeFile(dir_ / "passwd", readFile("/etc/passwd") + "sway-test:x:" + std::to_string(uid_) + ":" +
                                 std::to_string(uid_) + "::" + home_ + ":/bin/sh\n");
  chmod((dir_ / "passwd").c_str(), 0644);
  Launch launch;
  launch.argv = {"unshare",
                 "--mount",
                 "--propagation",
                 "private",
                 "/bin/sh",
                 "-c",
                 "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
                 dir_ / "passwd"};
  for (const std::string& word :
       asUser({"sway", "-c", dir_ / "sway.conf"},
              {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"}))
    launch.argv.push_back(word);
  launch.errPath = dir_ / "sway.log";
  sway_ = std::make_unique<Child>(launch);
  const bool up = waitUntilByClock(kStartMs, [&] {
    waylandDisplay_ = firstEntry(runtime_, "wayland-", ".lock");
    const std::string ipc = firstEntry(runtime_, "sway-ipc.", "~");
    swaySocket_ = ipc.empty() ? "" : runtime_ + "/" + ipc;
    return !waylandDisplay_.empty() && !swaySocket_.empty() &&
           run({"swaymsg", "-t", "get_version"}).status == 0;
  });
  if (!up) {
    killUser();
    releaseUid(uid_);
    throw std::runtime_error("headless sway did not start: " + readFile(dir_ / "sway.log"));
  }
  outputs_ = {"HEADLESS-1"};
}

HeadlessSway::~HeadlessSway() {
  stop();
  killUser();
  removeLeftOvers();
  releaseUid(uid_);
}

// Asked to end, sway removes its sockets, the X ones in the shared /tmp/.X11-unix too.
void HeadlessSway::stop() {
  if (sway_ && sway_->running()) {
    ::kill(sway_->pid(), SIGTERM);
    sway_->waitForExit(5000);
  }
  sway_.reset();
}

// What a sway that could not end well left in the shared X folders is the user's, so
// the test's. Left there, XWayland's display locks and sockets would use up the display
// numbers it tries, and in the sticky /tmp no other user may take them over.
void HeadlessSway::removeLeftOvers() const { removeXLeftOvers(uid_); }

// The uid was nobody's before, so every process that has it now is the test's.
void HeadlessSway::killUser() const { endUserProcesses(uid_); }

std::vector<std::string> HeadlessSway::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                                    "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  if (!waylandDisplay_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  if (!swaySocket_.empty()) words.push_back("SWAYSOCK=" + swaySocket_);
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> HeadlessSway::asUser(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& extra) const {
  return asUserReaching(uid_, programs_, environment(extra), argv);
}

common::Captured HeadlessSway::run(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extra) const {
  std::vector<std::string> bounded = {"timeout", "--kill-after=2", std::to_string(kCallSeconds)};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  return common::captureProgram(asUser(bounded, extra));
}

std::string HeadlessSway::message(const std::vector<std::string>& words) const {
  std::vector<std::string> argv = {"swaymsg", "--"};
  argv.insert(argv.end(), words.begin(), words.end());
  const common::Captured result = run(argv);
  if (result.status == kTimedOut)
    throw std::runtime_error("swaymsg did not answer within " + std::to_string(kCallSeconds) +
                             " s");
  if (result.status != 0) throw std::runtime_error("swaymsg refused: " + result.output);
  return result.output;
}

std::string HeadlessSway::addOutput(int width, int height) {
  message({"create_output"});
  const std::string name = "HEADLESS-" + std::to_string(outputs_.size() + 1);
  outputs_.push_back(name);
  setMode(name, width, height);
  return name;
}

void HeadlessSway::setMode(const std::string& output, int width, int height) const {
  message({"output", output, "mode", std::to_string(width) + "x" + std::to_string(height)});
}

void HeadlessSway::showWorkspace(const std::string& output, const std::string& workspace) const {
  message({"focus", "output", output});
  message({"workspace", workspace});
}

std::vector<pid_t> HeadlessSway::processes(const std::string& name) const {
  return userProcesses(uid_, name);
}

Screenshot parsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  Screenshot shot;
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return shot;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const size_t count = static_cast<size_t>(width) * height;
  if (data.size() < start + count * 3) return shot;
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(data[start + i * 3 + k]); };
    shot.pixels[i] = static_cast<std::uint32_t>(byte(0)) << 16 | byte(1) << 8 | byte(2);
  }
  return shot;
}

Screenshot capture(const HeadlessSway& sway, const std::string& output) {
  const common::Captured result = sway.run({"grim", "-o", output, "-t", "ppm", "-"});
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

uid_t claimTestUid() { return claimUnusedUid(); }
void releaseTestUid(uid_t uid) { releaseUid(uid); }
void makeUserFolder(const std::string& path, mode_t mode, uid_t uid) { makeOwned(path, mode, uid); }
void endUserProcesses(uid_t uid) { killUser(uid); }

}  // namespace testsupport
