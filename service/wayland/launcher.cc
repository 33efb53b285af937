#include "service/wayland/launcher.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/core/watcher_start.h"
#include "service/wayland/contact.h"
#include "service/wayland/watcher.h"

namespace marvot::wayland {
namespace {

// A launcher waits this long for the first picture, which may be a large image decoded.
constexpr int kShowTimeoutMs = 30000;

bool startWatcher(std::string& error) {
  return startWatcherProcess(kWatcherOption, nullptr, -1, "the watcher", error);
}

// The running watcher, started first when none answers (or only another user's socket
// does); it may take a moment to listen.
common::UniqueFd reachWatcher(long long deadlineMs, std::string& error) {
  std::string refusal;
  common::UniqueFd watcher = connectToWatcher(refusal);
  if (watcher.valid()) return watcher;
  if (!refusal.empty()) report(refusal + "; a watcher of our own is started");
  if (!startWatcher(error)) return watcher;
  while (!watcher.valid() && monotonicMs() < deadlineMs) {
    usleep(5000);
    watcher = connectToWatcher(refusal);
  }
  if (!watcher.valid()) error = "the watcher did not start";
  return watcher;
}

int millisecondsLeft(long long deadlineMs) {
  return static_cast<int>(std::max(0LL, deadlineMs - monotonicMs()));
}

}  // namespace

int showAndWatch() {
  if (!serviceOn()) return 0;
  // One deadline for the whole exchange, so a watcher that hangs, or dribbles lines,
  // cannot keep this run waiting.
  const long long deadline = monotonicMs() + kShowTimeoutMs;
  const std::string unsafe = runtimeFolderProblem();
  if (!unsafe.empty())
    report(unsafe + "; the watcher's socket is kept in a folder of our own in it");
  std::string error;
  const common::UniqueFd watcher = reachWatcher(deadline, error);
  if (!watcher.valid() || !writeAll(watcher.get(), "show\n")) {
    report(error.empty() ? "cannot reach the watcher" : error);
    return 1;
  }
  for (std::string line; readLine(watcher.get(), line, millisecondsLeft(deadline));) {
    if (line == "ok\n") return 0;
    if (line == "fail\n") return 1;
    if (line.rfind("say ", 0) == 0) report(line.substr(4, line.size() - 5));
  }
  report("the watcher did not answer");
  return 1;
}

}  // namespace marvot::wayland
