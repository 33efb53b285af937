#include "service/shells/shell_driver.h"

namespace marvot::shells {

const std::vector<ShellDriver>& shellDrivers() {
  static const std::vector<ShellDriver> drivers = {};
  return drivers;
}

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
