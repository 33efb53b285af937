// shells_switch_bench [switches [turns]]: on the shells that draw the background from
// their own GSettings, each run headless as the tests do (GNOME Shell on X11 and on
// Wayland, Cinnamon, GNOME Flashback), the time from a desktop switch (wmctrl -s) to the
// new wallpaper's pixels with the service on, against the time from the shell's own bare
// picture-uri change to its pixels with the service off, in turns of each. GNOME
// Shell's pixels come from its screenshot interface, the others' from the X display. Also
// the resident memory of the watcher and, on Wayland, of the shell's Xwayland, which the
// watcher keeps up there. SHELLS (a space-separated list of shellName()s) picks some.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "bench/shells/switch_rounds.h"
#include "tests/support/headless_gnome.h"
#include "tests/support/test_user.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kX = HeadlessGnome::kWidth * 5 / 8, kY = HeadlessGnome::kHeight * 3 / 8;

// The shell's own background schema, which its settings panel writes.
std::string backgroundSchema(GnomeShell shell) {
  return shell == GnomeShell::kCinnamon ? "org.cinnamon.desktop.background"
                                        : "org.gnome.desktop.background";
}

// The user's own choices before the session: the pictures stretched, and the fade the
// driver turns off for its own changes off for the bare ones too.
std::vector<std::string> userSettings(GnomeShell shell) {
  std::vector<std::string> settings = {backgroundSchema(shell) + " picture-options stretched"};
  if (shell == GnomeShell::kCinnamon)
    settings.push_back("org.cinnamon.muffin background-transition none");
  if (shell == GnomeShell::kFlashback)
    settings.push_back("org.gnome.gnome-flashback.desktop.background fade false");
  return settings;
}

bool gnomeShell(GnomeShell shell) {
  return shell == GnomeShell::kShellX11 || shell == GnomeShell::kShellWayland;
}

void measure(GnomeShell shell, int switches, int turns) {
  const HeadlessGnome session(shell, userSettings(shell));
  shellbench::Subject subject;
  subject.name = testsupport::shellName(shell);
  subject.home = session / "";
  subject.home.pop_back();
  subject.uid = session.uid();
  subject.x = kX;
  subject.y = kY;
  subject.timer = gnomeShell(shell) ? std::vector<std::string>{session.screenshotTool(), "--time"}
                                    : std::vector<std::string>{session.userCopy(PIXEL_TIME)};
  subject.service = session.userCopy(MARVOT_PROGRAM);
  subject.bareName = "picture-uri change";
  subject.run = [&](const std::vector<std::string>& argv) { return session.run(argv); };
  subject.writeHomeFile = [&](const std::string& name, const std::string& content) {
    session.writeHomeFile(name, content);
  };
  const std::string schema = backgroundSchema(shell);
  subject.bareChange = [schema](const std::string& path) {
    return std::vector<std::string>{"--set", schema, "picture-uri", "file://" + path};
  };
  const bool xwaylandBefore = !testsupport::userProcesses(session.uid(), "Xwayland").empty();
  const shellbench::Figures figures = shellbench::measureSwitches(subject, switches, turns);
  std::string more;
  if (shell == GnomeShell::kShellWayland)
    more = ", Xwayland " + std::to_string(shellbench::rssKiB(session.uid(), "Xwayland")) +
           " KiB (" + (xwaylandBefore ? "running" : "not running") + " before the service)";
  shellbench::printFigures(subject, figures, more);
}

bool chosen(GnomeShell shell, const char* only) {
  if (!only) return true;
  std::istringstream names(only);
  for (std::string name; names >> name;)
    if (name == testsupport::shellName(shell)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 4;
  const char* only = std::getenv("SHELLS");
  int status = 0;
  for (GnomeShell shell : {GnomeShell::kShellX11, GnomeShell::kShellWayland, GnomeShell::kCinnamon,
                           GnomeShell::kFlashback}) {
    if (!chosen(shell, only)) continue;
    try {
      measure(shell, switches, turns > 0 ? turns : 1);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", testsupport::shellName(shell).c_str(), error.what());
      status = 1;
    }
  }
  return status;
}
