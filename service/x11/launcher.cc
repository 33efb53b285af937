#include "service/x11/launcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/unique_fd.h"
#include "service/core/desktop_pictures.h"
#include "service/core/image_file.h"
#include "service/core/keep_aside.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/core/watcher_start.h"
#include "service/x11/contact.h"
#include "service/x11/desktop_follower.h"
#include "service/x11/desktops.h"
#include "service/x11/held_pixmap.h"
#include "service/x11/monitors.h"
#include "service/x11/root_background.h"
#include "service/x11/show_request.h"
#include "service/x11/watcher.h"
#include "service/x11/x_errors.h"

namespace marvot {
namespace {

// A watcher renders what it is asked for at once; this is only for one that hangs.
constexpr int kAnswerWaitMs = 60000;
// Where the watcher finds its socket to the launcher.
constexpr int kWatcherSocketFd = 3;

// The watcher connects on its end of a socket pair; launcher becomes ours.
bool startWatcher(common::UniqueFd& launcher, std::string& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot start the watcher: ") + std::strerror(errno);
    return false;
  }
  common::UniqueFd ours(ends[0]), theirs(ends[1]);
  const std::string fd = std::to_string(kWatcherSocketFd);
  if (!startWatcherProcess(kWatcherOption, fd.c_str(), theirs.get(), "the watcher", error))
    return false;
  launcher = std::move(ours);
  return true;
}

// The picture as the disk keeps it, its pixels sent whole: nothing decoded, nothing
// converted on the usual visuals. False when the disk holds none, or it could not be sent:
// the photo then says what is wrong.
bool holdKept(Display* display, const Picture& picture, HeldPixmap& held, Window alsoOnto) {
  CachedPixels kept;
  if (!picture.cached || !picture.cached(kept)) return false;
  std::string error;
  return holdDrawn(
      DisplayString(display), kept.width, kept.height,
      [&](Display* d, std::string& drawError) {
        const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), kept.width, kept.height,
                                            DefaultDepth(d, DefaultScreen(d)));
        WallpaperUpload upload(d, pixmap, kept.width, alsoOnto);
        return upload.finishKept(kept, drawError) ? pixmap : None;
      },
      held, error);
}

// Renders desktop's picture (or takes it from the disk), holds it as the watcher holds its
// own and shows it, drawn onto the root as it is made, so that the root never waits for a
// copy of the whole picture after it; the handover names it when it is on the root, and shown gets
// what to keep of it. True when the desktop's own image is shown.
bool showHeld(Display* display, long desktop, Handover& handover,
              std::vector<std::string>& messages, ShownWallpaper& shown) {
  const Picture picture = desktopPicture(desktop, readGeometry(display), bytesPerPixel(display));
  HeldPixmap held;
  std::string error;
  PixbufPtr rendered;
  const Window root = DefaultRootWindow(display);
  watchRootRepaints(display, root);
  const bool made = holdKept(display, picture, held, root) ||
                    holdWallpaper(
                        DisplayString(display), picture.width, picture.height,
                        [&](const WallpaperRows& rows) {
                          PixbufPtr wallpaper = picture.render(rows, urgentDecoders(), messages);
                          if (wallpaper) rendered.reset(GDK_PIXBUF(g_object_ref(wallpaper.get())));
                          return wallpaper;
                        },
                        held, error, root);
  if (!error.empty()) messages.push_back(error);
  const bool published = made && publishHeld(
                                     display, held, [](Pixmap) { return false; }, true);
  if (!published) {
    // What was drawn of it gives way to the background the root had.
    XClearWindow(display, root);
    XFlush(display);
  }
  if (!made) return false;
  if (!published) {
    messages.push_back("the wallpaper was freed before it could be shown");
    return false;
  }
  // Done in the server before the watcher hears of it, so it finds the picture on the root.
  XSync(display, False);
  handover.pixmap = held.pixmap;
  handover.tag = held.tag;
  handover.pid = static_cast<unsigned long>(getpid());
  handover.serial = held.serial;
  handover.keyDigest = keyDigest(picture.key);
  shown = {picture, std::move(rendered), messages};
  return shownAsChosen(picture, messages);
}

int said(const ShowAnswer& answer) {
  for (const std::string& message : answer.messages) report(message);
  return answer.shown ? 0 : 1;
}

}  // namespace

int showAndWatch(const std::vector<std::string>& arguments, const std::string& noWayland) {
  if (!serviceOn()) {
    // A desktop program's own background comes back even after a watcher that was killed.
    giveBackDesktopSettings();
    return 0;
  }
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    report(std::string("cannot open display \"") + XDisplayName(nullptr) + "\"" +
           (noWayland.empty() ? "" : ", and " + noWayland));
    return 1;
  }
  Display* d = display.get();
  // Without a window manager this is desktop 0; the watcher follows one that comes later.
  const Desktops desktops = readDesktops(d);
  const long desktop = chooseDesktop(desktops, arguments);
  const Atom selection = watcherSelection(d);
  ShowAnswer answer;
  if (askWatcher(d, selection, desktop, desktops.current, kAnswerWaitMs, answer))
    return said(answer);
  Handover handover;
  if (watcherRunning(d)) {
    // One that does not answer (of an earlier version, still running after an upgrade)
    // keeps following switches; this show is ours alone.
    ShownWallpaper shown;
    answer.shown = showHeld(d, desktop, handover, answer.messages, shown);
    const int status = said(answer);
    keepShownAside(shown);
    return status;
  }
  // The watcher starts and connects while this process renders: its start, which waits
  // until its program is loaded, runs beside the show. Even when it cannot start, the
  // desktop is shown: the others may well be fine.
  common::UniqueFd watcher;
  std::string error;
  bool started = false;
  std::thread starter;
  try {
    starter = std::thread([&] { started = startWatcher(watcher, error); });
  } catch (const std::system_error&) {
    started = startWatcher(watcher, error);
  }
  handover.desktop = desktop;
  handover.seenCurrent = desktops.current;
  ShownWallpaper shown;
  answer.shown = showHeld(d, desktop, handover, answer.messages, shown);
  if (starter.joinable()) starter.join();
  if (!started) answer.messages.push_back(error);
  const int status = said(answer);
  if (!started) {
    keepShownAside(shown);
    return 1;
  }
  // This connection stays open until the watcher has its own, so a server with no other
  // client never resets in between. The picture goes to disk once the watcher has it.
  const bool handedOver = handOver(watcher.get(), handover);
  keepShownAside(shown);
  if (handedOver) return status;
  // Ours found another watcher, started meanwhile, which answers from now on.
  ShowAnswer again;
  if (askWatcher(d, selection, desktop, desktops.current, kAnswerWaitMs, again))
    return again.shown ? 0 : 1;
  report("the watcher ended as it started");
  return 1;
}

}  // namespace marvot
