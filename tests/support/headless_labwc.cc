#include "tests/support/headless_labwc.h"

#include <signal.h>
#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;
// Every program the test runs in the session ends within this, or is taken for hung.
constexpr char kCallSeconds[] = "10";

std::string rcXml(int desktops) {
  std::string xml = "<?xml version=\"1.0\"?>\n<labwc_config>\n  <desktops number=\"" +
                    std::to_string(desktops) + "\" popupTime=\"0\" />\n  <keyboard>\n";
  for (int desktop = 1; desktop <= desktops && desktop <= 9; ++desktop)
    xml += "    <keybind key=\"W-" + std::to_string(desktop) +
           "\"><action name=\"GoToDesktop\" to=\"" + std::to_string(desktop) + "\" /></keybind>\n";
  return xml + "  </keyboard>\n</labwc_config>\n";
}

std::string waylandSocket(const std::string& runtime) {
  for (const std::string& name : folderEntries(runtime))
    if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) return name;
  return "";
}

}  // namespace

HeadlessLabwc::HeadlessLabwc(int outputs, int desktops)
    : uid_(claimTestUid()), programs_(dir_.path(), uid_) {
  claimSharedSocketFolders();
  chmod(dir_.path().c_str(), 0755);
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  makeUserFolder(runtime_, 0700, uid_);
  makeUserFolder(home_, 0755, uid_);
  makeUserFolder(dir_ / "config", 0755, uid_);
  writeFile(dir_ / "config/rc.xml", rcXml(desktops));
  chmod((dir_ / "config/rc.xml").c_str(), 0644);
  Launch launch;
  launch.argv = asUser({"labwc", "-C", dir_ / "config"},
                       {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                        "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs)});
  launch.errPath = dir_ / "labwc.log";
  labwc_ = std::make_unique<Child>(launch);
  const bool up = waitUntilByClock(kStartMs, [&] {
    waylandDisplay_ = waylandSocket(runtime_);
    return !waylandDisplay_.empty() && !capture(*this, "HEADLESS-1").pixels.empty();
  });
  if (!up) {
    endUserProcesses(uid_);
    releaseTestUid(uid_);
    throw std::runtime_error("headless labwc did not start: " + readFile(dir_ / "labwc.log"));
  }
}

HeadlessLabwc::~HeadlessLabwc() {
  if (labwc_ && labwc_->running()) {
    ::kill(labwc_->pid(), SIGTERM);
    labwc_->waitForExit(5000);
  }
  labwc_.reset();
  endUserProcesses(uid_);
  releaseTestUid(uid_);
}

std::vector<std::string> HeadlessLabwc::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                                    "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  if (!waylandDisplay_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> HeadlessLabwc::asUser(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& extra) const {
  return asUserReaching(uid_, programs_, environment(extra), argv);
}

common::Captured HeadlessLabwc::run(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extra) const {
  std::vector<std::string> bounded = {"timeout", "-s", "KILL", kCallSeconds};
  bounded.insert(bounded.end(), argv.begin(), argv.end());
  return common::captureProgram(asUser(bounded, extra));
}

bool HeadlessLabwc::goToDesktop(int desktop) const {
  return run({"wtype", "-M", "logo", "-k", std::to_string(desktop), "-m", "logo"}).status == 0;
}

Screenshot capture(const HeadlessLabwc& labwc, const std::string& output) {
  const common::Captured result = labwc.run({"grim", "-o", output, "-t", "ppm", "-"});
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

}  // namespace testsupport
