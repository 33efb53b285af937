#include "service/x11/shell_follow.h"

#include <set>

#include "service/core/wallpaper.h"

namespace marvot {
namespace {

bool savedFor(const std::vector<SavedSetting>& saved, const std::string& program) {
  for (const SavedSetting& setting : saved)
    if (setting.program == program) return true;
  return false;
}

// GNOME and Flashback share their background settings: a key one of them saved is the
// user's already, and reading it again would take the service's value for the user's.
bool keySaved(const std::vector<SavedSetting>& saved, const std::string& key) {
  for (const SavedSetting& setting : saved)
    if (setting.key == key) return true;
  return false;
}

// The shell's settings as the user had them, on disk before the first change; false
// (with the reason) when that cannot be done, so that nothing is changed.
bool saveBefore(const shells::ShellDriver& driver, std::vector<SavedSetting>& saved,
                std::vector<std::string>& messages) {
  if (savedFor(saved, driver.name)) return true;
  // No values at all means the shell could not be read (a busy or stopped plasmashell):
  // a change sent now could still reach it, and the next read would take the service's
  // picture for the user's.
  const std::vector<SavedSetting> own = driver.save();
  if (own.empty()) {
    messages.push_back("the " + driver.name +
                       " background settings cannot be read now; the background is left as "
                       "it is");
    return false;
  }
  std::vector<SavedSetting> more = saved;
  for (const SavedSetting& setting : own)
    if (!keySaved(saved, setting.key)) more.push_back(setting);
  std::string error;
  if (!writeBackup(more, error)) {
    messages.push_back(error + "; the " + driver.name + " background is left as it is");
    return false;
  }
  saved = more;
  return true;
}

// The driver last used while it still runs, else the first that does.
const shells::ShellDriver* currentDriver(const ShellFollow& follow) {
  if (follow.driver && follow.driver->running()) return follow.driver;
  return shells::runningDriver();
}

}  // namespace

bool followShell(long desktop, ShellFollow& follow, std::vector<SavedSetting>& saved,
                 std::vector<std::string>& messages) {
  const shells::ShellDriver* driver = currentDriver(follow);
  // A shell started again has the values of before.
  if (driver != follow.driver) follow.shown.clear();
  follow.driver = driver;
  if (!driver) return false;
  Choice choice;
  std::vector<std::string> unsaid;  // the watcher says these
  if (!chooseEntry(desktop, choice, unsaid)) return true;
  const int screens = driver->screens();
  const std::string shown = std::to_string(screens) + " " +
                            std::to_string(static_cast<int>(choice.mode)) + " " + choice.image;
  if (follow.shown == shown || !saveBefore(*driver, saved, messages)) return true;
  for (int screen = 0; screen < screens; ++screen) {
    std::string error;
    if (!driver->show(screen, choice, error)) {
      messages.push_back("the " + driver->name + " background could not be set (" + error +
                         "); the wallpaper stays hidden behind it");
      follow.shown.clear();
      return true;
    }
  }
  follow.shown = shown;
  return true;
}

void giveBackShellSettings(const std::vector<SavedSetting>& saved) {
  std::set<std::string> programs;
  for (const SavedSetting& setting : saved) programs.insert(setting.program);
  for (const std::string& program : programs)
    if (const shells::ShellDriver* driver = shells::driverNamed(program)) driver->giveBack(saved);
}

}  // namespace marvot
