#include "tests/support/headless_sway.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kStartMs = 15000;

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

HeadlessSway::HeadlessSway(const std::vector<std::string>& configLines) : user_("sway-test") {
  home_ = user_.home();
  runtime_ = user_.runtime();
  // Without XWayland unless asked for: it takes an X display number, of which there are few.
  std::string config = "xwayland disable\n";
  for (const std::string& line : configLines) config += line + "\n";
  writeFile(user_ / "sway.conf", config);
  chmod((user_ / "sway.conf").c_str(), 0644);
  // XWayland lets in the local user by name, so the user needs an account.
  Launch launch;
  launch.argv = user_.inSession(
      {"sway", "-c", user_ / "sway.conf"},
      environment({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"}));
  launch.errPath = user_ / "sway.log";
  sway_ = std::make_unique<Child>(launch);
  const bool up = waitUntil(kStartMs, [&] {
    waylandDisplay_ = firstEntry(runtime_, "wayland-", ".lock");
    const std::string ipc = firstEntry(runtime_, "sway-ipc.", "~");
    swaySocket_ = ipc.empty() ? "" : runtime_ + "/" + ipc;
    return !waylandDisplay_.empty() && !swaySocket_.empty() &&
           run({"swaymsg", "-t", "get_version"}).status == 0;
  });
  if (!up) throw std::runtime_error("headless sway did not start: " + readFile(user_ / "sway.log"));
  outputs_ = {"HEADLESS-1"};
}

// What a sway that could not end well left behind, the user's leaves with it.
HeadlessSway::~HeadlessSway() { stop(); }

// Asked to end, sway removes its sockets, the X ones in the shared /tmp/.X11-unix too.
void HeadlessSway::stop() {
  if (sway_ && sway_->running()) {
    ::kill(sway_->pid(), SIGTERM);
    sway_->waitForExit(5000);
  }
  sway_.reset();
}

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
  return user_.asUser(argv, environment(extra));
}

common::Captured HeadlessSway::run(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extra) const {
  return common::captureProgram(asUser(argv, extra));
}

std::string HeadlessSway::message(const std::vector<std::string>& words) const {
  std::vector<std::string> argv = {"swaymsg", "--"};
  argv.insert(argv.end(), words.begin(), words.end());
  const common::Captured result = run(argv);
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
  return user_.processes(name);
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

}  // namespace testsupport
