// shells_gnome_extension_bench [switches [turns]]: GNOME Shell on Wayland, headless as the
// tests run it, the time from a workspace switch to the new wallpaper's pixels with the
// service following the workspaces through the package's extension, against the same
// with the service on mutter's Xwayland (a session without the extension), each against
// the shell's own bare picture-uri change in turns of each. Every switch is the same D-Bus
// call into the tests' switcher extension, so that no X client starts Xwayland. Also the
// resident memory of the watcher and of Xwayland, and the PSS of all the session's
// processes, also in a login under a systemd user manager
// (where mutter starts Xwayland only for the first X client) where the machine has one.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/headless_gnome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kX = HeadlessGnome::kWidth * 5 / 8, kY = HeadlessGnome::kHeight * 3 / 8;
const unsigned kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
constexpr int kWorkspaces = 4;
constexpr int kChangeMs = 5000, kStartMs = 15000, kGiveBackMs = 10000;
constexpr char kSystemData[] = "system-data";

std::string png(unsigned rgb) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
  gdk_pixbuf_fill(image, rgb << 8 | 0xff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &data, &size, "png", nullptr, nullptr);
  const std::string bytes(data, size);
  g_free(data);
  g_object_unref(image);
  return bytes;
}

std::string hex(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

// The folders of extensions under folder, where the session's shell finds system ones.
void copyExtensions(HeadlessGnome& session, const std::string& folder) {
  for (const std::string& uuid : testsupport::folderEntries(folder))
    for (const std::string& file : testsupport::folderEntries(folder + "/" + uuid))
      session.writeHomeFile(
          std::string(kSystemData) + "/gnome-shell/extensions/" + uuid + "/" + file,
          testsupport::readFile(folder + "/" + uuid + "/" + file));
}

struct Session {
  std::unique_ptr<HeadlessGnome> gnome;
  std::string service, timer;
};

Session start(GnomeShell shell, bool withExtension) {
  const std::vector<std::string> settings = {
      "org.gnome.desktop.background picture-options 'stretched'",
      "org.gnome.shell enabled-extensions "
      "['workspace-switch@tests.brisvel.org', 'workspace-switch-45@tests.brisvel.org']"};
  Session session;
  session.gnome = std::make_unique<HeadlessGnome>(shell, settings, [&](HeadlessGnome& gnome) {
    copyExtensions(gnome, SWITCHER_DIR);
    if (withExtension) copyExtensions(gnome, EXTENSIONS_DIR);
    gnome.addEnvironment("XDG_DATA_DIRS=" + gnome / kSystemData + ":/usr/local/share:/usr/share");
  });
  session.service = session.gnome->userCopy(MARVOT_PROGRAM);
  session.timer = session.gnome->screenshotTool();
  std::string list = "# wallpapers\n";
  for (int k = 0; k < kWorkspaces; ++k) {
    const std::string name = "pictures/" + std::to_string(k) + ".png";
    session.gnome->writeHomeFile(name, png(kColours[k]));
    list += "Stretch : " + *session.gnome / name + "\n";
  }
  session.gnome->writeHomeFile(".brisvel/brisvel.lst", list);
  return session;
}

double timed(const Session& session, unsigned colour, int timeoutMs,
             const std::vector<std::string>& change) {
  std::vector<std::string> argv = {session.timer,      "--time",    std::to_string(kX),
                                   std::to_string(kY), hex(colour), std::to_string(timeoutMs)};
  argv.insert(argv.end(), change.begin(), change.end());
  // The last line: gdbus prints its reply before it.
  std::string output = session.gnome->run(argv).output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return -1;
  return std::atof(output.c_str() +
                   (output.rfind('\n') == std::string::npos ? 0 : output.rfind('\n') + 1));
}

std::vector<std::string> switchTo(int workspace) {
  return {"gdbus",
          "call",
          "--session",
          "--timeout",
          "5",
          "-d",
          "org.brisvel.Tests.WorkspaceSwitch",
          "-o",
          "/org/brisvel/Tests/WorkspaceSwitch",
          "-m",
          "org.brisvel.Tests.WorkspaceSwitch.SwitchTo",
          std::to_string(workspace)};
}

struct Side {
  std::vector<double> shown;
  int missed = 0;
  void add(double ms) {
    if (ms < 0)
      ++missed;
    else
      shown.push_back(ms);
  }
  double median() const {
    if (shown.empty()) return -1;
    std::vector<double> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

long rssKiB(uid_t uid, const std::string& name) {
  const std::vector<pid_t> pids = testsupport::userProcesses(uid, name);
  if (pids.empty()) return -1;
  const std::string status = testsupport::readFile("/proc/" + std::to_string(pids[0]) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// The proportional memory of all the user's processes: the session's whole cost, Xwayland
// and what GNOME starts with it included.
long sessionPssKiB(uid_t uid) {
  long total = 0;
  for (const std::string& pid : testsupport::folderEntries("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (stat(("/proc/" + pid).c_str(), &info) != 0 || info.st_uid != uid) continue;
    const std::string rollup = testsupport::readFile("/proc/" + pid + "/smaps_rollup");
    const size_t at = rollup.find("\nPss:");
    if (at != std::string::npos) total += std::atol(rollup.c_str() + at + 5);
  }
  return total;
}

// Turns of switches with the service on and of bare changes with it off.
void measure(const std::string& name, GnomeShell shell, bool withExtension, int switches,
             int turns) {
  Session session = start(shell, withExtension);
  HeadlessGnome& gnome = *session.gnome;
  Side switched, bare;
  long watcherKiB = -1, xwaylandKiB = -1, sessionKiB = -1;
  int shown = 0;
  for (int turn = 0; turn < turns; ++turn) {
    const int count = switches / turns + (turn < switches % turns ? 1 : 0);
    gnome.writeHomeFile(".desktop.conf", "Run=on\n");
    gnome.run({session.service});
    if (timed(session, kColours[shown], kStartMs, {"true"}) < 0)
      std::fprintf(stderr, "%s: no picture in turn %d\n", name.c_str(), turn);
    for (int i = 0; i < count; ++i) {
      shown = (shown + 1) % kWorkspaces;
      switched.add(timed(session, kColours[shown], kChangeMs, switchTo(shown)));
    }
    if (turn == 0) {
      watcherKiB = rssKiB(gnome.uid(), "marvot");
      xwaylandKiB = rssKiB(gnome.uid(), "Xwayland");
      sessionKiB = sessionPssKiB(gnome.uid());
    }
    gnome.writeHomeFile(".desktop.conf", "Run=off\n");
    const std::string backup = gnome / ".brisvel/desktop-settings";
    testsupport::waitUntilByClock(kGiveBackMs, [&] { return !testsupport::exists(backup); });
    for (int i = 0; i < count; ++i) {
      const int k = (shown + 1 + i) % kWorkspaces;
      bare.add(timed(session, kColours[k], kChangeMs,
                     {"--set", "org.gnome.desktop.background", "picture-uri",
                      "file://" + gnome / ("pictures/" + std::to_string(k) + ".png")}));
    }
  }
  const double s = switched.median(), b = bare.median();
  std::printf(
      "%s: switch to pixels %.1f ms, bare picture-uri change %.1f ms, ratio %.2f, %d of %zu "
      "missed; watcher %ld KiB, Xwayland %s; the session's processes %ld KiB PSS\n",
      name.c_str(), s, b, b > 0 ? s / b : 0.0, switched.missed + bare.missed,
      switched.shown.size() + bare.shown.size() + switched.missed + bare.missed, watcherKiB,
      xwaylandKiB < 0 ? "not running" : (std::to_string(xwaylandKiB) + " KiB").c_str(), sessionKiB);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
  const int turns = std::max(1, argc > 2 ? std::atoi(argv[2]) : 4);
  struct Case {
    const char* name;
    GnomeShell shell;
    bool extension;
  };
  std::vector<Case> cases = {{"gnome-wayland, extension", GnomeShell::kShellWayland, true},
                             {"gnome-wayland, Xwayland", GnomeShell::kShellWayland, false}};
  if (testsupport::userManagerLoginRuns()) {
    cases.push_back({"user manager, extension", GnomeShell::kGnomeUserManagerWayland, true});
    cases.push_back({"user manager, Xwayland", GnomeShell::kGnomeUserManagerWayland, false});
  }
  int status = 0;
  for (const Case& one : cases) {
    try {
      measure(one.name, one.shell, one.extension, switches, turns);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", one.name, error.what());
      status = 1;
    }
  }
  return status;
}
