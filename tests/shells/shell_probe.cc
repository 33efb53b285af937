// The shell drivers and the KWin workspace source, driven from the command line inside a
// test's session: the session bus admits only its own user, so the tests run this as that
// user and look at the screen themselves.
//   shell_probe DRIVER running | screens
//   shell_probe DRIVER save FILE           the user's values, in the backup file's form
//   shell_probe DRIVER show SCREEN MODE IMAGE
//   shell_probe DRIVER giveback FILE
//   shell_probe kwin follow SECONDS        "FOCUSED COUNT" now and after each change
//   shell_probe DRIVER follow SECONDS MODE IMAGE...
//                                          KWin's current desktop d shown through the driver
//                                          as IMAGE number d modulo their count, on every
//                                          screen, as the watcher drives a shell
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_read.h"
#include "service/core/desktop_backup.h"
#include "service/core/render.h"
#include "service/shells/lxqt.h"
#include "service/shells/plasma.h"
#include "service/workspaces/kwin_source.h"

namespace {

struct Driver {
  const char* name;
  bool (*running)();
  int (*screens)();
  std::vector<marvot::SavedSetting> (*save)();
  bool (*show)(int, const marvot::Choice&, std::string&);
  void (*giveBack)(const std::vector<marvot::SavedSetting>&);
};

const Driver kDrivers[] = {
    {"plasma", marvot::shells::plasma::running, marvot::shells::plasma::screens,
     marvot::shells::plasma::save, marvot::shells::plasma::show, marvot::shells::plasma::giveBack},
    {"lxqt", marvot::shells::lxqt::running, marvot::shells::lxqt::screens,
     marvot::shells::lxqt::save, marvot::shells::lxqt::show, marvot::shells::lxqt::giveBack},
};

int usage() {
  std::fputs("usage: shell_probe DRIVER VERB [ARGUMENTS]\n", stderr);
  return 2;
}

void printVisible(const marvot::workspaces::Visible& visible) {
  std::printf("%ld %ld\n", visible.focused, visible.count);
  std::fflush(stdout);
}

// Each desktop's picture through driver, or only prints what it sees when there is none.
int follow(int seconds, const Driver* driver = nullptr, marvot::Mode mode = marvot::Mode::kScale,
           const std::vector<std::string>& images = {}) {
  marvot::workspaces::WorkspaceSource source;
  std::string error;
  if (!marvot::workspaces::openKwinSource(source, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  marvot::workspaces::Visible visible;
  if (!source.read(visible, error)) return 1;
  long last = -1;
  const auto shown = [&] {
    printVisible(visible);
    // KWin reports one switch with several signals: one show per desktop shown.
    if (!driver || images.empty() || visible.focused == last) return;
    last = visible.focused;
    marvot::Choice choice;
    choice.mode = mode;
    choice.number = static_cast<size_t>(visible.focused) % images.size();
    choice.image = images[choice.number];
    for (int screen = 0; screen < driver->screens(); ++screen)
      if (!driver->show(screen, choice, error)) std::fprintf(stderr, "%s\n", error.c_str());
  };
  shown();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready = {source.fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const marvot::workspaces::News news = source.takeNews();
    if (news == marvot::workspaces::News::kEnded) {
      std::puts("ended");
      return 0;
    }
    if (news == marvot::workspaces::News::kChanged && source.read(visible, error)) shown();
  }
  return 0;
}

int drive(const Driver& driver, const std::vector<std::string>& args) {
  const std::string& verb = args[0];
  if (verb == "running") return driver.running() ? 0 : 1;
  if (verb == "follow" && args.size() >= 4) {
    marvot::Mode mode;
    if (!marvot::modeFromWord(args[2], mode)) return usage();
    return follow(std::atoi(args[1].c_str()), &driver, mode,
                  std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (verb == "screens") {
    std::printf("%d\n", driver.screens());
    return 0;
  }
  if (verb == "save" && args.size() == 2) {
    std::ofstream out(args[1]);
    out << marvot::backupText(driver.save());
    return out.flush() ? 0 : 1;
  }
  if (verb == "giveback" && args.size() == 2) {
    std::string text;
    std::vector<marvot::SavedSetting> settings;
    if (!common::readWholeFile(args[1], text) || !marvot::parseBackup(text, settings)) return 1;
    driver.giveBack(settings);
    return 0;
  }
  if (verb == "show" && args.size() == 4) {
    marvot::Choice choice;
    if (!marvot::modeFromWord(args[2], choice.mode)) return usage();
    choice.image = args[3];
    std::string error;
    if (driver.show(std::atoi(args[1].c_str()), choice, error)) return 0;
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string name = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (name == "kwin" && args.size() == 2 && args[0] == "follow")
    return follow(std::atoi(args[1].c_str()));
  for (const Driver& driver : kDrivers)
    if (name == driver.name) return drive(driver, args);
  return usage();
}
