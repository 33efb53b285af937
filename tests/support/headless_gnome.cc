#include "tests/support/headless_gnome.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <stdexcept>

#include "tests/support/test_user.h"

namespace testsupport {
namespace {

// Cinnamon's session takes about 3 s here, several side by side in a sanitized build
// longer; far longer means it will not come.
constexpr int kStartMs = 60000;
constexpr int kRunMs = 20000;

std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// What the session runs after its buses are up: the shell, in the background.
std::string shellCommand(GnomeShell shell) {
  const std::string size =
      std::to_string(HeadlessGnome::kWidth) + "x" + std::to_string(HeadlessGnome::kHeight);
  switch (shell) {
    case GnomeShell::kShellX11:
      return "gnome-shell --x11 --replace &";
    case GnomeShell::kShellWayland:
      return "gnome-shell --headless --virtual-monitor " + size +
             " --wayland-display=wayland-gnome &";
    case GnomeShell::kFlashback:
      return "metacity --replace & gnome-flashback &";
    case GnomeShell::kGnomeSessionX11:
      // No GPU here: the check would end the session with its failure dialog.
      return "XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME "
             "gnome-session $builtin --disable-acceleration-check &";
    case GnomeShell::kFlashbackSession:
      return "XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME "
             "gnome-session $builtin --session=gnome-flashback-metacity "
             "--disable-acceleration-check &";
    case GnomeShell::kGnomeSessionWayland:
      return "XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME "
             "gnome-session $builtin --disable-acceleration-check &";
    case GnomeShell::kGnomeUserManagerWayland:
      return "XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME "
             "gnome-session --disable-acceleration-check &";
    case GnomeShell::kCinnamon:
    default:
      // Muffin 6 refuses to manage a session whose type it is not told, as a display
      // manager tells it.
      return "LIBGL_ALWAYS_SOFTWARE=1 XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=X-Cinnamon "
             "cinnamon-session --session cinnamon &";
  }
}

// Four workspaces that stay, in each window manager's own settings.
std::vector<std::string> workspaceSettings(GnomeShell shell) {
  // Cinnamon 6.4 on llvmpipe crashes now and then drawing a workspace switch's effect and
  // name notice (none in 30 sessions under load without them, 8 in 49 with them); the
  // background is drawn the same either way.
  if (shell == GnomeShell::kCinnamon)
    return {"org.cinnamon.muffin dynamic-workspaces false",
            "org.cinnamon.desktop.wm.preferences num-workspaces 4",
            "org.cinnamon workspace-osd-visible false",
            "org.cinnamon desktop-effects-workspace false"};
  return {"org.gnome.mutter dynamic-workspaces false",
          "org.gnome.desktop.wm.preferences num-workspaces 4"};
}

std::string sessionScript(GnomeShell shell, const std::vector<std::string>& settings) {
  std::string script =
      "sysbus=\"$XDG_RUNTIME_DIR/sysbus\"\n"
      "dbus-daemon --session --nofork --address=\"unix:path=$sysbus\" &\n"
      "export DBUS_SYSTEM_BUS_ADDRESS=\"unix:path=$sysbus\"\n"
      "n=0; while [ ! -S \"$sysbus\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n";
  if (shell == GnomeShell::kGnomeUserManagerWayland)
    // The user manager starts the user's session bus on its socket, as at a login.
    script +=
        "systemd=/usr/lib/systemd/systemd; [ -x \"$systemd\" ] || systemd=/lib/systemd/systemd\n"
        "\"$systemd\" --user &\n"
        "n=0; while [ ! -S \"$XDG_RUNTIME_DIR/bus\" ] && [ $n -lt 400 ]; do sleep 0.05; "
        "n=$((n+1)); done\n"
        "export DBUS_SESSION_BUS_ADDRESS=\"unix:path=$XDG_RUNTIME_DIR/bus\"\n";
  std::vector<std::string> all = workspaceSettings(shell);
  all.insert(all.end(), settings.begin(), settings.end());
  for (const std::string& setting : all) {
    const size_t first = setting.find(' '), second = setting.find(' ', first + 1);
    script += "gsettings set " + quoted(setting.substr(0, first)) + " " +
              quoted(setting.substr(first + 1, second - first - 1)) + " " +
              quoted(setting.substr(second + 1)) + "\n";
  }
  // The user has no systemd user manager: gnome-session 43 is told to manage the session
  // itself, 48 has lost that option and does so by itself when it finds no manager.
  script +=
      "builtin=; if gnome-session --help 2>/dev/null | grep -q -e --builtin; then "
      "builtin=--builtin; fi\n";
  script += shellCommand(shell) + "\n";
  script +=
      "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$XDG_RUNTIME_DIR/bus-address.new\"\n"
      "mv \"$XDG_RUNTIME_DIR/bus-address.new\" \"$XDG_RUNTIME_DIR/bus-address\"\n"
      "wait\n";
  return script;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string lastLines(const std::string& text, int count) {
  size_t start = text.size();
  for (int line = 0; line <= count; ++line) {
    if (start == 0) return text;
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) return text;
  }
  return text.substr(start + 1);
}

// The display mutter's log names: "Using public X11 display :1, ...".
std::string xwaylandDisplay(const std::string& log) {
  const std::string mark = "Using public X11 display ";
  const size_t at = log.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  return log.substr(start, log.find_first_of(", \n", start) - start);
}

// GNOME Shell's component entry as installed, but the shell headless with one virtual
// monitor: there is no GPU or seat here. The user's data folder comes first in the search,
// so gnome-session starts this in the shell's place and the rest of GNOME's session
// definition stays as installed.
std::string headlessShellEntry() {
  const std::string size =
      std::to_string(HeadlessGnome::kWidth) + "x" + std::to_string(HeadlessGnome::kHeight);
  return "[Desktop Entry]\nType=Application\nName=GNOME Shell\n"
         "Exec=gnome-shell --wayland --headless --virtual-monitor " +
         size +
         " --wayland-display=wayland-gnome\n"
         "X-GNOME-Autostart-Phase=DisplayServer\n"
         "X-GNOME-Provides=panel;windowmanager;\n"
         "X-GNOME-Autostart-Notify=true\n"
         "X-GNOME-AutoRestart=false\n";
}

// The same for the shell's unit under the user manager, as the user's own drop-in; its
// output goes where the harness reads mutter's X11 display (there is no journal here).
std::string headlessShellUnit(const std::string& log) {
  const std::string size =
      std::to_string(HeadlessGnome::kWidth) + "x" + std::to_string(HeadlessGnome::kHeight);
  return "[Service]\nExecStart=\n"
         "ExecStart=/usr/bin/gnome-shell --wayland --headless --virtual-monitor " +
         size + " --wayland-display=wayland-gnome\nStandardOutput=append:" + log +
         "\nStandardError=append:" + log + "\n";
}

// Where the unified cgroup hierarchy is mounted: the whole of /sys/fs/cgroup, or beside the
// older ones on a hybrid system.
std::string unifiedCgroupRoot() {
  const std::string mounts = readFile("/proc/self/mounts");
  for (size_t start = 0; start < mounts.size();) {
    const size_t end = mounts.find('\n', start);
    const std::string line = mounts.substr(start, end - start);
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first != std::string::npos && second != std::string::npos &&
        line.compare(second + 1, 8, "cgroup2 ") == 0)
      return line.substr(first + 1, second - first - 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

}  // namespace

bool userManagerLoginRuns() {
  return (exists("/usr/lib/systemd/systemd") || exists("/lib/systemd/systemd")) &&
         exists("/usr/lib/systemd/user/dbus.socket") &&
         exists("/usr/lib/systemd/user/gnome-session-wayland@.target") &&
         !unifiedCgroupRoot().empty();
}

std::string shellName(GnomeShell shell) {
  switch (shell) {
    case GnomeShell::kShellX11:
      return "gnome-x11";
    case GnomeShell::kShellWayland:
      return "gnome-wayland";
    case GnomeShell::kFlashback:
      return "flashback";
    case GnomeShell::kGnomeSessionX11:
      return "gnome-session-x11";
    case GnomeShell::kFlashbackSession:
      return "flashback-session";
    case GnomeShell::kGnomeSessionWayland:
      return "gnome-session-wayland";
    case GnomeShell::kGnomeUserManagerWayland:
      return "gnome-user-manager-wayland";
    case GnomeShell::kCinnamon:
    default:
      return "cinnamon";
  }
}

HeadlessGnome::HeadlessGnome(GnomeShell shell, const std::vector<std::string>& settings,
                             const std::function<void(HeadlessGnome&)>& prepare)
    : shell_(shell), uid_(claimUnusedUid()) {
  claimSharedSocketFolders();
  chmod(dir_.path().c_str(), 0755);
  runtime_ = dir_ / "runtime";
  home_ = dir_ / "home";
  makeOwned(runtime_, 0700, uid_);
  makeOwned(home_, 0755, uid_);
  makeOwned(dir_ / "bin", 0755, uid_);
  if (!onWayland()) {
    xvfb_ = std::make_unique<VirtualDisplay>(kWidth, kHeight, 24);
    xDisplay_ = xvfb_->name();
  }
  // A user who has logged in before: GNOME's first login copies the shell's own defaults
  // over the user's window manager settings (dynamic workspaces among them) from autostart.
  writeHomeFile(".local/share/gnome-shell/gnome-overrides-migrated", "");
  if (shell == GnomeShell::kGnomeSessionWayland)
    writeHomeFile(".local/share/applications/org.gnome.Shell.desktop", headlessShellEntry());
  if (shell == GnomeShell::kGnomeUserManagerWayland) {
    writeHomeFile(".config/systemd/user/org.gnome.Shell@wayland.service.d/headless.conf",
                  headlessShellUnit(runtime_ + "/shell.log"));
    makeUserManagerCgroup();
  }
  if (prepare) prepare(*this);
  writeFile(dir_ / "session.sh", sessionScript(shell, settings));
  chmod((dir_ / "session.sh").c_str(), 0644);
  Launch launch;
  launch.argv = sessionArgv();
  launch.errPath = dir_ / "session.log";
  session_ = std::make_unique<Child>(launch);
  // By the clock: each look asks the session bus through a program of its own.
  const bool started = waitUntilByClock(kStartMs, [&] { return ready() || failed(); });
  if (!started || failed()) {
    const std::string log = readFile(dir_ / "session.log") + readFile(runtime_ + "/shell.log");
    const std::string crash = shellCrash();
    killUser(uid_);
    removeUserManagerCgroup();
    removeXLeftOvers(uid_);
    releaseUid(uid_);
    if (!crash.empty()) throw ShellCrashed(crash + ": " + log);
    throw std::runtime_error(
        shellName(shell) + (started ? " declared its session failed: " : " did not start: ") + log);
  }
}

HeadlessGnome::~HeadlessGnome() {
  if (crashReport_) {
    *crashReport_ = shellCrash();
    // What the session said about it, for whoever looks into the crash.
    if (!crashReport_->empty())
      *crashReport_ +=
          "; the session's log ends:\n" + lastLines(readFile(dir_ / "session.log"), 40);
  }
  killUser(uid_);
  session_.reset();
  removeUserManagerCgroup();
  removeXLeftOvers(uid_);
  releaseUid(uid_);
}

// The user's session as its own login: its own /etc/passwd line; under a user manager, in
// a cgroup of its own and with the marker that says the system runs systemd, both seen only
// inside the session's mount namespace.
std::vector<std::string> HeadlessGnome::sessionArgv() {
  std::vector<std::string> argv = withAccount(uid_, "shell-test", home_, dir_ / "passwd");
  std::vector<std::string> session = {"dbus-run-session", "--", "sh", dir_ / "session.sh"};
  if (!cgroup_.empty()) {
    argv.insert(argv.end(),
                {"/bin/sh", "-c",
                 "echo $$ > \"$0/cgroup.procs\" && mount -t cgroup2 cgroup2 /sys/fs/cgroup && "
                 "mkdir -p /run/systemd && mount -t tmpfs -o mode=0755 tmpfs /run/systemd && "
                 "mkdir /run/systemd/system && exec \"$@\"",
                 cgroup_});
    session = {"sh", dir_ / "session.sh"};
  }
  for (const std::string& word : asUid(uid_, environment(), session)) argv.push_back(word);
  return argv;
}

// Named as logind names a user manager's cgroup ("...slice/user@UID.service"), which is how
// mutter knows it runs as a unit of one, and the user's to manage, as logind delegates it.
void HeadlessGnome::makeUserManagerCgroup() {
  const std::string slice = unifiedCgroupRoot() + "/shell-test-" + std::to_string(uid_) + ".slice";
  makeOwned(slice, 0755, uid_);
  cgroup_ = slice + "/user@" + std::to_string(uid_) + ".service";
  makeOwned(cgroup_, 0755, uid_);
  for (const char* file : {"cgroup.procs", "cgroup.subtree_control", "cgroup.threads"})
    if (chown((cgroup_ + "/" + file).c_str(), uid_, uid_) != 0)
      throw std::runtime_error("cannot give the user manager its cgroup");
  // The session's first process moves itself in as root, but without root's power over file
  // modes (the harness's children never have it): by the group.
  const std::string procs = cgroup_ + "/cgroup.procs";
  if (chown(procs.c_str(), uid_, 0) != 0 || chmod(procs.c_str(), 0664) != 0)
    throw std::runtime_error("cannot let the session into its cgroup");
}

// Deepest first: a cgroup goes only once it has no processes and no cgroups below it.
void HeadlessGnome::removeUserManagerCgroup() {
  if (cgroup_.empty()) return;
  const std::string slice = cgroup_.substr(0, cgroup_.rfind('/'));
  const std::function<void(const std::string&)> remove = [&](const std::string& folder) {
    for (const std::string& name : folderEntries(folder)) {
      struct stat info {};
      const std::string below = folder + "/" + name;
      if (lstat(below.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) remove(below);
    }
    rmdir(folder.c_str());
  };
  // The processes killed may take a moment to leave their cgroups.
  waitUntilByClock(5000, [&] {
    remove(slice);
    return !exists(slice);
  });
  cgroup_.clear();
}

bool HeadlessGnome::onWayland() const {
  return shell_ == GnomeShell::kShellWayland || shell_ == GnomeShell::kGnomeSessionWayland ||
         shell_ == GnomeShell::kGnomeUserManagerWayland;
}

// gnome-session covers the screen with its failure notice when a required component
// keeps dying: nothing the test looks at afterwards would be the shell's.
bool HeadlessGnome::failed() const {
  return !userProcesses(uid_, "gnome-session-f").empty() || !shellCrash().empty();
}

std::string HeadlessGnome::shellCrash() const {
  if (shell_ != GnomeShell::kCinnamon) return "";
  if (!userProcesses(uid_, "metacity").empty())
    return "cinnamon died of a signal: cinnamon-launcher started metacity in its place";
  if (!run({"xdotool", "search", "--name", "^Cinnamon just crashed$"}).output.empty())
    return "cinnamon died of a signal: cinnamon-launcher shows \"Cinnamon just crashed\"";
  return "";
}

// The shell owns its bus name, and on Wayland its Xwayland has come up.
bool HeadlessGnome::ready() {
  if (sessionBus_.empty()) sessionBus_ = firstLine(readFile(runtime_ + "/bus-address"));
  if (sessionBus_.empty()) return false;
  if (onWayland() && xDisplay_.empty()) {
    xDisplay_ = xwaylandDisplay(readFile(dir_ / "session.log") + readFile(runtime_ + "/shell.log"));
    for (const std::string& name : folderEntries(runtime_))
      if (name.rfind(".mutter-Xwaylandauth.", 0) == 0) xAuthority_ = runtime_ + "/" + name;
    if (xDisplay_.empty() || xAuthority_.empty()) {
      xDisplay_.clear();
      return false;
    }
    waylandDisplay_ = "wayland-gnome";
  }
  const bool flashback =
      shell_ == GnomeShell::kFlashback || shell_ == GnomeShell::kFlashbackSession;
  const char* name = flashback                         ? "org.gnome.Flashback"
                     : shell_ == GnomeShell::kCinnamon ? "org.Cinnamon"
                                                       : "org.gnome.Shell";
  const common::Captured owned =
      run({"gdbus", "call", "--session", "--timeout", "2", "-d", "org.freedesktop.DBus", "-o",
           "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner", name});
  if (owned.output.find("true") == std::string::npos) return false;
  if (!flashback && shell_ != GnomeShell::kCinnamon) {
    // GNOME starts in the overview, which hides the background.
    const common::Captured hidden =
        run({"gdbus", "call", "--session", "--timeout", "2", "-d", "org.gnome.Shell", "-o",
             "/org/gnome/Shell", "-m", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell",
             "OverviewActive", "<false>"});
    if (hidden.status != 0) return false;
  }
  return true;
}

std::vector<std::string> HeadlessGnome::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {"HOME=" + home_, "XDG_RUNTIME_DIR=" + runtime_,
                                    "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8",
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + runtime_ + "/sysbus"};
  if (!xDisplay_.empty()) words.push_back("DISPLAY=" + xDisplay_);
  if (!xAuthority_.empty()) words.push_back("XAUTHORITY=" + xAuthority_);
  if (!waylandDisplay_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  if (!sessionBus_.empty()) words.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus_);
  words.insert(words.end(), added_.begin(), added_.end());
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

common::Captured HeadlessGnome::run(const std::vector<std::string>& argv) const {
  std::vector<std::string> words = {"timeout", "-k", "1", std::to_string(kRunMs / 1000)};
  for (const std::string& word : asUid(uid_, environment(), argv)) words.push_back(word);
  return common::captureProgram(words);
}

Launch HeadlessGnome::launch(const std::vector<std::string>& argv) const {
  Launch launch;
  launch.argv = asUid(uid_, environment(), argv);
  return launch;
}

void HeadlessGnome::writeHomeFile(const std::string& name, const std::string& content) const {
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (!exists(*this / name.substr(0, slash)))
      makeOwned(*this / name.substr(0, slash), 0755, uid_);
  writeFile(*this / name, content);
  chmod((*this / name).c_str(), 0644);
  if (chown((*this / name).c_str(), uid_, uid_) != 0)
    throw std::runtime_error("cannot give " + name + " to the session's user");
}

std::string HeadlessGnome::userCopy(const std::string& program) const {
  const std::string copy = dir_ / ("bin/" + program.substr(program.rfind('/') + 1));
  writeFile(copy, readFile(program));
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string HeadlessGnome::setting(const std::string& schema, const std::string& key) const {
  return firstLine(run({"gsettings", "get", schema, key}).output);
}

bool HeadlessGnome::userSet(const std::string& schema, const std::string& key) const {
  const std::string path = "/" + schema.substr(0, schema.size()) + "/" + key;
  std::string dconfPath = path;
  for (char& c : dconfPath)
    if (c == '.') c = '/';
  return !run({"dconf", "read", dconfPath}).output.empty();
}

std::string HeadlessGnome::settings(const std::string& schema) const {
  return run({"gsettings", "list-recursively", schema}).output;
}

void HeadlessGnome::switchTo(int workspace) const {
  run({"wmctrl", "-s", std::to_string(workspace)});
}

// From the root's _NET_NUMBER_OF_DESKTOPS: wmctrl -d lists nothing on mutter's Xwayland
// until the first switch sets _NET_CURRENT_DESKTOP.
int HeadlessGnome::workspaceCount() const {
  const std::string text = run({"xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"}).output;
  const size_t equals = text.find('=');
  return equals == std::string::npos ? 0 : std::stoi(text.substr(equals + 1));
}

long HeadlessGnome::currentWorkspace() const {
  const std::string text = run({"xprop", "-root", "_NET_CURRENT_DESKTOP"}).output;
  const size_t equals = text.find('=');
  return equals == std::string::npos ? 0 : std::stol(text.substr(equals + 1));
}

std::string HeadlessGnome::screenshotTool() const { return userCopy(SHELL_SCREENSHOT_PROGRAM); }

Screenshot HeadlessGnome::capture() const {
  if (onWayland()) return parsePpm(run({screenshotTool()}).output);
  return parsePpm(run({"import", "-window", "root", "-depth", "8", "ppm:-"}).output);
}

namespace {

void countAgain(const ::testing::TestPartResultArray& results) {
  for (int k = 0; k < results.size(); ++k) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(k);
    if (!result.failed()) continue;
    ADD_FAILURE_AT(result.file_name() ? result.file_name() : "unknown", result.line_number())
        << result.message();
  }
}

}  // namespace

// Cinnamon 6.4 with Mesa's llvmpipe now and then dies of SIGSEGV inside the driver's
// compiled shader code while muffin draws a frame, most often a workspace switch's effect
// (switched off in workspaceSettings); neither fewer rasterizer threads nor narrower
// vectors avoid it, and softpipe is too slow for a session. What the test would read then is
// metacity's screen under the launcher's dialog, not Cinnamon's. Only that crash, known by the
// launcher's own fallback, earns a second session; a wrong picture never does, and a second crash
// fails the test.
void onceMoreIfTheShellCrashed(const std::function<void(std::string& crash)>& attempt) {
  std::string crash;
  ::testing::TestPartResultArray first;
  std::exception_ptr thrown;
  {
    const ::testing::ScopedFakeTestPartResultReporter intercepted(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &first);
    try {
      attempt(crash);
    } catch (const ShellCrashed& error) {
      crash = error.what();
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  if (crash.empty()) {
    countAgain(first);
    if (thrown) std::rethrow_exception(thrown);
    return;
  }
  std::cerr << "The desktop crashed on its own (" << crash << "); what the first session saw, "
            << "not counted:\n";
  for (int k = 0; k < first.size(); ++k) std::cerr << first.GetTestPartResult(k) << "\n";
  std::cerr << "Starting the session once more.\n";
  crash.clear();
  try {
    attempt(crash);
  } catch (const ShellCrashed& error) {
    crash = error.what();
  }
  EXPECT_EQ(crash, "") << "the desktop crashed in the second session too";
}

}  // namespace testsupport
