/*
 * Holds the table of shell drivers and finds a row in it, either by asking each shell whether it
 * runs or by name.
 */
#include "service/shells/cinnamon.h"
#include "service/shells/flashback.h"
#include "service/shells/gnome.h"
#include "service/shells/lxqt.h"
#include "service/shells/plasma.h"
#include "service/shells/shell_driver.h"

namespace marvot::shells {

const std::vector<ShellDriver>& shellDrivers() {
  // Order matters: when two shells both report running, runningDriver takes the earlier row, so
  // flashback goes before gnome.
  static const std::vector<ShellDriver> drivers = {
      {"flashback", flashback::running, flashback::screens, flashback::save, flashback::show,
       flashback::giveBack},
      {"gnome", gnome::running, gnome::screens, gnome::save, gnome::show, gnome::giveBack},
      {"cinnamon", cinnamon::running, cinnamon::screens, cinnamon::save, cinnamon::show,
       cinnamon::giveBack},
      {"plasma", plasma::running, plasma::screens, plasma::save, plasma::show, plasma::giveBack},
      {"lxqt", lxqt::running, lxqt::screens, lxqt::save, lxqt::show, lxqt::giveBack},
  };
  return drivers;
}

// The pointer leads into the static table, so the caller must not free it. Null means that no
// listed shell runs.
const ShellDriver* runningDriver() {
  for (const ShellDriver& driver : shellDrivers())
    if (driver.running()) return &driver;
  return nullptr;
}

const ShellDriver* driverNamed(const std::string& name) {
  for (const ShellDriver& driver : shellDrivers())
    if (driver.name == name) return &driver;
  return nullptr;
}

}  // namespace marvot::shells
