#include "tests/support/real_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "common/command.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

constexpr int kDisplayFd = 9;
constexpr int kStartMs = 20000;

// A modeline for each size: the dummy driver takes any timing within the monitor's ranges.
std::string modeline(const std::string& mode) {
  const int width = std::stoi(mode.substr(0, mode.find('x')));
  const int height = std::stoi(mode.substr(mode.find('x') + 1));
  const int htotal = width + 160, vtotal = height + 20;
  const double clock = htotal * vtotal * 60 / 1e6;
  return "  Modeline \"" + mode + "\" " + std::to_string(clock) + " " + std::to_string(width) +
         " " + std::to_string(width + 32) + " " + std::to_string(width + 96) + " " +
         std::to_string(htotal) + " " + std::to_string(height) + " " + std::to_string(height + 1) +
         " " + std::to_string(height + 4) + " " + std::to_string(vtotal) + "\n";
}

// No input devices and no console of its own: a server that needs no hardware, no seat
// and no terminal, as on a build machine.
std::string config(const std::string& firstMode) {
  std::string text =
      "Section \"ServerFlags\"\n"
      "  Option \"AutoAddDevices\" \"false\"\n"
      "  Option \"AutoEnableDevices\" \"false\"\n"
      "  Option \"AutoAddGPU\" \"false\"\n"
      "  Option \"DontVTSwitch\" \"true\"\n"
      "  Option \"AllowMouseOpenFail\" \"true\"\n"
      "EndSection\n"
      "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
      "  VideoRam 256000\nEndSection\n"
      "Section \"Monitor\"\n  Identifier \"monitor\"\n"
      "  HorizSync 5.0 - 1000.0\n  VertRefresh 5.0 - 200.0\n";
  for (const auto& mode : RealDisplay::kModes) text += modeline(mode);
  text +=
      "EndSection\n"
      "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
      "  Monitor \"monitor\"\n  DefaultDepth 24\n"
      "  SubSection \"Display\"\n    Depth 24\n    Modes \"" +
      firstMode +
      "\"\n    Virtual 3840 2160\n  EndSubSection\n"
      "EndSection\n";
  return text;
}

pid_t startServer(const std::vector<std::string>& argv, int displayFd) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (displayFd != kDisplayFd) dup2(displayFd, kDisplayFd);
    fcntl(kDisplayFd, F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Its own process group, so no signal meant for the test run reaches it by the terminal.
    setpgid(0, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stopServer(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  const bool ended = waitUntil(5000, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

// The display number Xorg writes once it accepts clients; empty when it ended first or
// took too long.
std::string readDisplayNumber(int fd) {
  std::string number;
  const bool done = waitUntil(kStartMs, [&] {
    char c;
    const ssize_t got = read(fd, &c, 1);
    if (got == 0) return true;
    if (got < 0) return false;
    if (c == '\n') return true;
    number += c;
    return false;
  });
  return done ? number : "";
}

}  // namespace

const std::vector<std::string> RealDisplay::kModes = {"640x400", "800x400", "1000x500", "1200x600"};

RealDisplay::RealDisplay(int width, int height) {
  const std::string mode = std::to_string(width) + "x" + std::to_string(height);
  writeFile(dir_ / "xorg.conf", config(mode));
  mkdir((dir_ / "xorg.conf.d").c_str(), 0700);
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = old;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // -sharevts and -novtswitch: where a console exists the server neither takes one of its
  // own nor switches it; where none exists it runs without.
  server_ =
      startServer({"Xorg", "-displayfd", std::to_string(kDisplayFd), "-config", dir_ / "xorg.conf",
                   "-configdir", dir_ / "xorg.conf.d", "-noreset", "-nolisten", "tcp", "-sharevts",
                   "-novtswitch", "-logfile", dir_ / "Xorg.log"},
                  fds[1]);
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const std::string number = readDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    stopServer(server_);
    throw std::runtime_error("Xorg did not start:\n" + readFile(dir_ / "Xorg.log"));
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

RealDisplay::~RealDisplay() {
  stopServer(server_);
  if (hadDisplay_)
    setenv("DISPLAY", previousDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

std::vector<std::string> RealDisplay::monitorArguments(const std::vector<Monitor>& monitors) {
  // The server refuses to redefine a monitor by its name, so each layout gets new names and
  // the old ones go in the same run.
  std::vector<std::string> arguments;
  for (const auto& name : monitorNames_) arguments.insert(arguments.end(), {"--delmonitor", name});
  monitorNames_.clear();
  ++layouts_;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    // 4 pixels a millimetre: sizes that xrandr accepts, nothing the tests look at.
    const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width / 4) + "x" +
                                 std::to_string(m.height) + "/" + std::to_string(m.height / 4) +
                                 "+" + std::to_string(m.x) + "+" + std::to_string(m.y);
    monitorNames_.push_back("L" + std::to_string(layouts_) + "M" + std::to_string(i));
    arguments.insert(arguments.end(),
                     {"--setmonitor", monitorNames_.back(), geometry, i == 0 ? "DUMMY0" : "none"});
  }
  return arguments;
}

void RealDisplay::runXrandr(const std::vector<std::string>& arguments) {
  // Within a deadline, on this server whatever DISPLAY says by then.
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "10", "xrandr", "-display", name_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto result = common::captureProgram(argv);
  if (result.status != 0) throw std::runtime_error("xrandr failed: " + result.output);
}

void RealDisplay::addOutputs(int outputs, int width, int height) {
  const std::string mode = std::to_string(width) + "x" + std::to_string(height);
  for (int output = 1; output < outputs; ++output) {
    const std::string name = "DUMMY" + std::to_string(output);
    const std::string left = "DUMMY" + std::to_string(output - 1);
    runXrandr({"--addmode", name, mode});
    runXrandr({"--output", name, "--mode", mode, "--right-of", left});
  }
  // The driver counts an output as connected from its first mode, but says so only when
  // asked to look again, as a plain query does: Qt reads the outputs without looking again,
  // and leaves out one it still finds disconnected.
  runXrandr({"--query"});
}

void RealDisplay::setMonitors(const std::vector<Monitor>& monitors) {
  runXrandr(monitorArguments(monitors));
}

void RealDisplay::setModeAndMonitors(int width, int height, const std::vector<Monitor>& monitors) {
  std::vector<std::string> arguments = {"--output", "DUMMY0", "--mode",
                                        std::to_string(width) + "x" + std::to_string(height)};
  const auto more = monitorArguments(monitors);
  arguments.insert(arguments.end(), more.begin(), more.end());
  runXrandr(arguments);
}

}  // namespace testsupport
