#include "service/shells/gnome_watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "common/unique_fd.h"
#include "service/core/desktop_backup.h"
#include "service/core/monotonic.h"
#include "service/core/report.h"
#include "service/core/settings.h"
#include "service/core/stop_signals.h"
#include "service/core/wallpaper.h"
#include "service/core/watcher_start.h"
#include "service/shells/gnome.h"
#include "service/shells/gnome_extension.h"
#include "service/shells/session_bus.h"
#include "service/workspaces/gnome_shell_source.h"

namespace marvot::shells::gnome {
namespace {

// One watcher per session: it holds this name while it follows.
constexpr char kWatcherName[] = "org.brisvel.Marvot.GnomeWatcher";
constexpr int kLauncherFd = 3;
// How often Run and the list are looked at when no switch comes, as the X11 watcher does.
constexpr int kLookMs = 2000;
// How long the shell may take to turn the extension on once it is enabled.
constexpr int kEnableMs = 5000;
// How long the launcher waits for the watcher's word (the first picture is set by then).
constexpr int kAnswerMs = 30000;

bool waylandGnome() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!wayland || !*wayland) return false;
  const ShellDriver* driver = runningDriver();
  return driver && driver->name == "gnome";
}

// The watcher answers on its end of a socket pair; launcher becomes ours.
bool startWatcher(common::UniqueFd& launcher, std::string& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = "cannot start the GNOME watcher";
    return false;
  }
  common::UniqueFd ours(ends[0]), theirs(ends[1]);
  if (!startWatcherProcess(kExtensionWatcherOption, nullptr, theirs.get(), "the GNOME watcher",
                           error))
    return false;
  launcher = std::move(ours);
  return true;
}

// The watcher's one line, "" when it ended or hung first.
std::string answerOf(int fd) {
  const long long deadline = monotonicMs() + kAnswerMs;
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd wait = {fd, POLLIN, 0};
    const long long left = deadline - monotonicMs();
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) return "";
    if (read(fd, &c, 1) != 1) return "";
    line += c;
  }
  line.pop_back();
  return line;
}

struct Follow {
  std::string program;              // this program's file, which a removal takes away
  std::vector<SavedSetting> saved;  // the whole backup
  std::string shown;                // mode and image given to the shell
  std::set<std::string> said;
  workspaces::WorkspaceSource source;
  bool following = false;
};

void sayOnce(Follow& follow, const std::string& message) {
  if (follow.said.insert(message).second) report(message);
}

bool has(const std::vector<SavedSetting>& saved, const std::string& program,
         const std::string& key) {
  for (const SavedSetting& setting : saved)
    if (setting.program == program && (key.empty() || setting.key == key)) return true;
  return false;
}

// The user's background and enabled extensions, in the backup before the first change of
// either; a value saved already is the user's, kept from before.
bool saveBefore(Follow& follow, std::string& error) {
  if (!readBackup(follow.saved, error)) return false;
  std::vector<SavedSetting> more = follow.saved;
  if (!has(more, "gnome", "")) {
    const std::vector<SavedSetting> own = save();
    if (own.empty()) {
      error = "the gnome background settings cannot be read";
      return false;
    }
    more.insert(more.end(), own.begin(), own.end());
  }
  if (!has(more, "gnome", kEnabledExtensionsKey)) more.push_back(enabledExtensionsSaved());
  if (more.size() != follow.saved.size() && !writeBackup(more, error)) return false;
  follow.saved = more;
  return true;
}

// GNOME's values back, the backup keeping only what other programs left in it.
void giveBackGnome(Follow& follow) {
  if (!has(follow.saved, "gnome", "")) return;
  giveBack(follow.saved);
  std::vector<SavedSetting> rest;
  for (const SavedSetting& setting : follow.saved)
    if (setting.program != "gnome") rest.push_back(setting);
  std::string error;
  if (rest.empty())
    removeBackup();
  else if (!writeBackup(rest, error))
    report(error);
  follow.saved = rest;
}

bool programRemoved(const Follow& follow) {
  struct stat st;
  return !follow.program.empty() && stat(follow.program.c_str(), &st) != 0 && errno == ENOENT;
}

// The extension answering as the shell's own, waited for while the shell turns it on.
bool openSource(Follow& follow, int waitMs, std::string& error) {
  const long long deadline = monotonicMs() + waitMs;
  for (;;) {
    workspaces::WorkspaceSource source;
    error.clear();
    if (workspaces::openGnomeShellSource(source, error)) {
      follow.source = source;
      follow.following = true;
      return true;
    }
    if (monotonicMs() >= deadline) return false;
    usleep(20000);
  }
}

void showWorkspace(Follow& follow) {
  workspaces::Visible visible;
  std::string error;
  if (!follow.source.read(visible, error)) {
    sayOnce(follow, error);
    return;
  }
  Choice choice;
  std::vector<std::string> messages;
  if (!chooseEntry(visible.focused, choice, messages)) {
    for (const std::string& message : messages) sayOnce(follow, message);
    return;
  }
  const std::string shown = std::to_string(static_cast<int>(choice.mode)) + " " + choice.image;
  if (shown == follow.shown) return;
  if (!show(0, choice, error)) {
    sayOnce(follow, "the gnome background could not be set (" + error + ")");
    follow.shown.clear();
    return;
  }
  follow.shown = shown;
}

// Until the next switch, or the next look; false when told to end.
bool waitForNews(Follow& follow, int stop) {
  pollfd fds[2] = {{follow.following ? follow.source.fd : -1, POLLIN, 0}, {stop, POLLIN, 0}};
  poll(fds, 2, kLookMs);
  if (fds[1].revents & POLLIN) return false;
  if (follow.following && follow.source.takeNews() == workspaces::News::kEnded) {
    follow.following = false;
    follow.source = workspaces::WorkspaceSource();
  }
  return true;
}

// Follows until Run=off, the package's removal, the shell's end or a stop signal (the
// session ending), then gives back. An extension turned off meanwhile (or the name taken
// by another peer) is waited for.
void follow(Follow& state, int stop) {
  for (;;) {
    if (!serviceOn() || programRemoved(state) || !nameOwned("org.gnome.Shell")) break;
    std::string error;
    if (!state.following && openSource(state, 0, error)) state.shown.clear();
    if (state.following) showWorkspace(state);
    if (!waitForNews(state, stop)) break;
  }
  giveBackGnome(state);
}

bool ownWatcherName(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcherName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // the primary owner
}

// Only to the launcher's socket: run by hand, descriptor 3 may be any file of the caller's.
void tellLauncher(const std::string& line) {
  struct stat st;
  if (fstat(kLauncherFd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  const std::string text = line + "\n";
  if (write(kLauncherFd, text.data(), text.size()) < 0) {
    // The launcher has gone; the watcher follows all the same.
  }
  close(kLauncherFd);
}

// Turns the extension on; false with why, the user's list given back as it was.
bool prepare(Follow& state, std::string& why) {
  const std::string uuid = acceptedExtension(why);
  if (uuid.empty() || !saveBefore(state, why)) return false;
  if (!enableExtension(uuid, why)) return false;
  std::string error;
  if (openSource(state, kEnableMs, error)) return true;
  why = "GNOME Shell did not turn on its extension " + uuid + " (" + error + ")";
  // The list is the user's again, and no later give-back undoes what they change in it.
  std::vector<SavedSetting> rest;
  for (const SavedSetting& setting : state.saved)
    if (setting.program == "gnome" && setting.key == kEnabledExtensionsKey)
      giveBack({setting});
    else
      rest.push_back(setting);
  std::string unsaved;
  if (rest.empty())
    removeBackup();
  else if (!writeBackup(rest, unsaved))
    return false;
  state.saved = rest;
  return false;
}

}  // namespace

bool showAndWatchByExtension(int& status, std::string& why) {
  // The session first: the settings file is read (and a fault in it said) once elsewhere.
  if (!waylandGnome() || !serviceOn()) return false;
  if (nameOwned(kWatcherName)) {
    // It shows the list's new entries at its next look.
    status = 0;
    return true;
  }
  common::UniqueFd watcher;
  if (!startWatcher(watcher, why)) return false;
  const std::string answer = answerOf(watcher.get());
  if (answer == "ok") {
    status = 0;
    return true;
  }
  why = answer.rfind("no ", 0) == 0 ? answer.substr(3) : "the GNOME watcher did not answer";
  return false;
}

int runExtensionWatcher() {
  const StopSignals stop;
  Follow state;
  state.program = ownProgram();
  GDBusConnection* bus = sessionConnection();
  if (!bus || !ownWatcherName(bus)) {
    // Another watcher follows this session already.
    tellLauncher(bus ? "ok" : "no there is no session bus");
    if (bus) g_object_unref(bus);
    return 0;
  }
  std::string why;
  if (!prepare(state, why)) {
    tellLauncher("no " + why);
    g_object_unref(bus);
    return 1;
  }
  showWorkspace(state);
  tellLauncher("ok");
  follow(state, stop.read.get());
  g_object_unref(bus);
  return 0;
}

}  // namespace marvot::shells::gnome
