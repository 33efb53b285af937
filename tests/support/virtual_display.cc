/*
 * Runs Xvfb, and openbox on request, as child processes and points DISPLAY at the new server. The
 * constructors only build arguments; start() launches the server, blocks until it reports its
 * display number through a pipe, then sets DISPLAY, which later children inherit.
 * startWindowManager therefore relies on a finished start(). DISPLAY is shared by the whole
 * process, so displays that overlap must be destroyed in reverse order.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "common/command.h"

namespace testsupport {
namespace {

constexpr int kDisplayFd = 9;

// Returns -1 when fork fails, which stopProcess takes as nothing to stop. A program that cannot be
// executed shows only as a child ending with status 127. A negative keepFd passes no descriptor
// on.
pid_t startProcess(const std::vector<std::string>& argv, int keepFd) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (keepFd >= 0) {
      if (keepFd != kDisplayFd) dup2(keepFd, kDisplayFd);
      // Clears close-on-exec, so the descriptor stays open in the new program, which was told its
      // number on the command line.
      fcntl(kDisplayFd, F_SETFD, 0);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    // In a process group of its own, the child gets no Ctrl-C typed at the test run's terminal.
    setpgid(0, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Allows 250 checks 20 ms apart, about 5 seconds, before SIGKILL. Each path reaps the child and
// sets pid to -1, so a second call does nothing and cannot signal a reused pid.
void stopProcess(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

// The desktop count comes from the names, so two names give two desktops. Names go in as they are
// and must already be valid XML text.
std::string openboxConfig(const std::vector<std::string>& names) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
      "<desktops><number>" +
      std::to_string(names.size()) + "</number><firstdesk>1</firstdesk><names>";
  for (const auto& name : names) xml += "<name>" + name + "</name>";
  xml += "</names><popupTime>0</popupTime></desktops>\n</openbox_config>\n";
  return xml;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height, int depth) {
  start({"-screen", "0",
         std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)});
}

VirtualDisplay::VirtualDisplay(int width, int height, int depth,
                               const std::vector<std::string>& serverArguments,
                               bool resetsWhenIdle) {
  std::vector<std::string> arguments = {
      "-screen", "0",
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)};
  arguments.insert(arguments.end(), serverArguments.begin(), serverArguments.end());
  start(arguments, resetsWhenIdle);
}

VirtualDisplay::VirtualDisplay(const std::vector<XineramaScreen>& xineramaScreens) {
  std::vector<std::string> arguments = {"+xinerama"};
  // Screens are numbered in list order: a second one of 800 by 600 adds "-screen 1 800x600x24".
  for (size_t i = 0; i < xineramaScreens.size(); ++i)
    arguments.insert(arguments.end(), {"-screen", std::to_string(i),
                                       std::to_string(xineramaScreens[i].width) + "x" +
                                           std::to_string(xineramaScreens[i].height) + "x24"});
  start(arguments);
}

void VirtualDisplay::start(const std::vector<std::string>& serverArguments, bool resetsWhenIdle) {
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = old;
  }
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten",
                                   "tcp"};
  // By default an X server resets once its last client leaves, losing what clients had set on it;
  // -noreset keeps that between clients.
  if (!resetsWhenIdle) argv.push_back("-noreset");
  argv.insert(argv.end(), serverArguments.begin(), serverArguments.end());
  server_ = startProcess(argv, fds[1]);
  // With the parent's write end closed, a server that dies early ends the read below instead of
  // leaving it blocked.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The destructor does not run when a constructor throws, so the child is stopped here.
  if (number.empty()) {
    stopProcess(server_);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  stopProcess(windowManager_);
  stopProcess(server_);
  if (hadDisplay_)
    setenv("DISPLAY", previousDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

void VirtualDisplay::startWindowManager(const std::vector<std::string>& desktopNames) {
  const std::string rc = config_ / "rc.xml";
  writeFile(rc, openboxConfig(desktopNames));
  windowManager_ = startProcess({"openbox", "--config-file", rc}, -1);
  // Openbox announces itself before it publishes the desktops' names.
  const std::string lastName = desktopNames.empty() ? "" : desktopNames.back();
  // With no names, lastName is empty and found in any output, so wmctrl succeeding is enough.
  const bool ready = waitUntil(10000, [&] {
    const auto desktops = common::captureProgram({"wmctrl", "-d"});
    return desktops.status == 0 && desktops.output.find(lastName) != std::string::npos;
  });
  if (!ready) throw std::runtime_error("openbox did not start");
}

// Counts only the sleeps, not the time condition takes, so a slow condition stretches the wait.
// With 50 it checks at counts 0, 20, 40 and 60, then gives up; with 0 it still checks once.
bool waitUntil(int timeoutMs, const std::function<bool()>& condition) {
  for (int waited = 0;; waited += 20) {
    if (condition()) return true;
    if (waited >= timeoutMs) return false;
    usleep(20000);
  }
}

// Time spent inside condition counts here, and the steady clock is unaffected by changes to the
// system time. A condition already running at the deadline is not interrupted, and its success
// still counts.
bool waitUntilByClock(int timeoutMs, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(20000);
  }
}

}  // namespace testsupport
