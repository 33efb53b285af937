#include "service/wayland/watcher.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_read.h"
#include "common/wallpaper_list.h"
#include "service/core/desktop_pictures.h"
#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/core/stop_signals.h"
#include "service/wayland/buffer_store.h"
#include "service/wayland/contact.h"
#include "service/wayland/session.h"
#include "service/workspaces/workspace_source.h"

namespace marvot::wayland {
namespace {

// How often the files the pictures rendered ahead depend on are looked at when nothing
// else happens, as on X11.
constexpr int kPlanCheckMs = 2000;
// Desktops rendered ahead at most per output, however long the list.
constexpr long kMaxPlannedDesktops = 32;
constexpr int kMallocMmapThreshold = 1 << 20;
// wl_shm pixels cost 4 bytes each.
constexpr size_t kBytesPerPixel = 4;

// The watcher's record: what each output shows is in the session, the rest here.
struct Watch {
  Session session;
  workspaces::WorkspaceSource source;
  bool haveSource = false;
  workspaces::Visible visible;
  std::string planBasis;
  long long nextCheckMs = 0;
  ReportLimiter limiter;
};

Geometry outputGeometry(const Output& output) {
  Geometry geometry;
  geometry.width = bufferWidth(output);
  geometry.height = bufferHeight(output);
  geometry.monitors = {Rect{0, 0, geometry.width, geometry.height}};
  return geometry;
}

long desktopOn(const Watch& watch, const Output& output) {
  const auto found = watch.visible.byOutput.find(output.name);
  return found != watch.visible.byOutput.end() ? found->second : watch.visible.focused;
}

bool ready(const Output& output) { return output.configured && output.surface; }

// Attaches each output's picture where it differs from what is shown; a picture not
// rendered yet is rendered now while the old one stays up. messages get what the newly
// shown pictures' rendering said.
void look(Watch& watch, BufferStore& store, std::vector<std::string>& messages) {
  std::vector<Output*> changing;
  std::vector<Picture> pictures;
  for (Output& output : watch.session.outputs) {
    if (!ready(output)) continue;
    Picture picture =
        desktopPicture(desktopOn(watch, output), outputGeometry(output), kBytesPerPixel);
    // The same pixels at another scale (the output's scale and size changed together)
    // are the same picture, but the surface must be told its new scale.
    if (!output.hasBuffer || !(output.shown == picture.key) || !attachedAsNow(output)) {
      changing.push_back(&output);
      pictures.push_back(std::move(picture));
    }
  }
  // Every output's new picture at once: at login each output waits for its own.
  store.prepare(pictures);
  for (size_t i = 0; i < changing.size(); ++i) {
    std::vector<std::string> said;
    if (wl_buffer* buffer = store.get(pictures[i], said))
      attach(*changing[i], buffer, pictures[i].key);
    changing[i]->said = said;
    messages.insert(messages.end(), said.begin(), said.end());
  }
  std::vector<CacheKey> onScreen;
  for (Output& output : watch.session.outputs) {
    if (!ready(output)) continue;
    output.changed = false;
    if (output.hasBuffer) onScreen.push_back(output.shown);
  }
  // The commits go out before the budget is kept: a picture given up is copied out first.
  wl_display_flush(watch.session.display);
  store.markOnScreen(onScreen);
}

long plannedDesktops(const Watch& watch) {
  const char* home = std::getenv("HOME");
  std::string text;
  long entries = 1;
  if (common::readWholeFile(common::wallpaperListPath(home ? home : ""), text))
    entries = static_cast<long>(common::parseWallpaperList(text).size());
  return std::clamp(std::max(watch.visible.count, entries), 1L, kMaxPlannedDesktops);
}

// Every output's pictures of every desktop, the ones shown now first, made again only
// when what they depend on changed.
void planAhead(Watch& watch, BufferStore& store) {
  watch.nextCheckMs = monotonicMs() + kPlanCheckMs;
  const long count = plannedDesktops(watch);
  std::vector<std::vector<Picture>> perOutput;
  std::string basis;
  for (const Output& output : watch.session.outputs) {
    if (!ready(output)) continue;
    const Geometry geometry = outputGeometry(output);
    perOutput.push_back(desktopPictures(desktopOn(watch, output), count, geometry, kBytesPerPixel));
    basis += planBasis(perOutput.back(), geometry, count) + "\n\n";
  }
  if (basis == watch.planBasis) return;
  watch.planBasis = basis;
  std::vector<Picture> pictures;
  for (size_t rank = 0;; ++rank) {
    bool any = false;
    for (const std::vector<Picture>& own : perOutput)
      if (rank < own.size()) {
        pictures.push_back(own[rank]);
        any = true;
      }
    if (!any) break;
  }
  store.setBudget(cacheBudget());
  store.plan(std::move(pictures));
}

void readVisible(Watch& watch) {
  if (!watch.haveSource) return;
  std::string error;
  if (!watch.source.read(watch.visible, error))
    reportOncePerMinute(watch.limiter, error, time(nullptr));
}

void sayAll(Watch& watch, const std::vector<std::string>& messages) {
  for (const std::string& message : messages)
    reportOncePerMinute(watch.limiter, message, time(nullptr));
}

// A launcher asks for the current workspaces: they are looked at afresh and its answer
// carries what their rendering said.
void answerStarter(Watch& watch, BufferStore& store, int listener) {
  const common::UniqueFd peer(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!peer.valid() || !peerIsOurs(peer.get())) return;
  std::string line;
  if (!readLine(peer.get(), line, 1000) || line != "show\n") return;
  readVisible(watch);
  makeSurfaces(watch.session);
  wl_display_roundtrip(watch.session.display);
  std::vector<std::string> messages;
  look(watch, store, messages);
  const bool shown = wl_display_roundtrip(watch.session.display) >= 0;
  // The launcher says what every picture up now said, as `marvot` does on X11.
  std::vector<std::string> said;
  for (const Output& output : watch.session.outputs)
    for (const std::string& message : output.said)
      if (std::find(said.begin(), said.end(), message) == said.end()) said.push_back(message);
  std::string answer;
  for (const std::string& message : said) answer += "say " + reportLine(message).substr(8);
  writeAll(peer.get(), answer + (shown && said.empty() ? "ok\n" : "fail\n"));
  planAhead(watch, store);
}

// A switch, or outputs that came, went or changed: every output gets its picture.
void answerChange(Watch& watch, BufferStore& store) {
  watch.session.outputsChanged = false;
  makeSurfaces(watch.session);
  std::vector<std::string> messages;
  look(watch, store, messages);
  // The switch goes out before the plan is looked at again.
  wl_display_flush(watch.session.display);
  sayAll(watch, messages);
  planAhead(watch, store);
}

bool anyOutputChanged(const Session& session) {
  return std::any_of(session.outputs.begin(), session.outputs.end(),
                     [](const Output& output) { return output.changed; });
}

// Reads and dispatches what the compositor sent; false once it has gone.
bool dispatch(wl_display* display, bool readable) {
  if (readable) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0;
}

int loop(Watch& watch, BufferStore& store, int listener, int stop) {
  for (;;) {
    wl_display* display = watch.session.display;
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) return 0;
    wl_display_flush(display);
    // The commits are on their way: now the disk may have the pictures they show.
    store.keepShown();
    const int wait = static_cast<int>(std::max(0LL, watch.nextCheckMs - monotonicMs()));
    pollfd fds[5] = {{wl_display_get_fd(display), POLLIN, 0},
                     {watch.haveSource ? watch.source.fd : -1, POLLIN, 0},
                     {store.readyFd(), POLLIN, 0},
                     {listener, POLLIN, 0},
                     {stop, POLLIN, 0}};
    if (poll(fds, 5, wait) < 0 && errno != EINTR) fds[0].revents = 0;
    if (!dispatch(display, fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    if (fds[4].revents & POLLIN) return 0;
    bool event = watch.session.outputsChanged || anyOutputChanged(watch.session);
    // A new output shows a workspace of its own, which only the source knows.
    if (event) readVisible(watch);
    if (fds[1].revents) {
      const workspaces::News news = watch.source.takeNews();
      if (news == workspaces::News::kEnded) return 0;
      if (news == workspaces::News::kChanged) {
        readVisible(watch);
        event = true;
      }
    }
    if (event) {
      if (!serviceOn()) return 0;
      answerChange(watch, store);
    }
    if (fds[2].revents & POLLIN) store.collect();
    if (fds[3].revents & POLLIN) {
      if (!serviceOn()) return 0;
      answerStarter(watch, store, listener);
    }
    if (monotonicMs() >= watch.nextCheckMs) planAhead(watch, store);
  }
}

}  // namespace

int runWatcher() {
  mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
  common::UniqueFd lock;
  std::string error;
  if (!takeWatcherLock(lock, error)) {
    if (error.empty()) return 0;
    report(error);
    return 1;
  }
  const common::UniqueFd listener = listenForStarters(error);
  if (!listener.valid()) {
    report(error);
    return 1;
  }
  Watch watch;
  if (!connectSession(watch.session, error)) {
    report(error);
    return 1;
  }
  watch.haveSource = workspaces::openWorkspaceSource(watch.source, error);
  // Without workspaces every output shows desktop 0's wallpaper.
  if (!error.empty()) report(error);
  readVisible(watch);
  const StopSignals stop;
  int status = 0;
  {
    BufferStore store(watch.session.shm, cacheBudget());
    makeSurfaces(watch.session);
    wl_display_roundtrip(watch.session.display);
    // What this first look says, the launcher says.
    std::vector<std::string> messages;
    look(watch, store, messages);
    planAhead(watch, store);
    status = loop(watch, store, listener.get(), stop.read.get());
  }
  closeSession(watch.session);
  return status;
}

}  // namespace marvot::wayland
