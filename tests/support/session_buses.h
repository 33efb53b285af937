#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/session_user.h"

namespace testsupport {

// A session bus and a "system bus" of a test user's own, in its runtime folder: without the
// second, desktop programs find the machine's and ask logind about a seat they do not have.
struct SessionBuses {
  std::string session, system;  // addresses for DBUS_SESSION_BUS_ADDRESS and the system's
  std::vector<std::unique_ptr<Child>> daemons;
};

// gdbus asking the session bus whether name has an owner: prints "(true,)" when it has.
std::vector<std::string> ownerQuery(const std::string& name);

// Both buses up, their logs in the user's test folder; throws when they do not start.
SessionBuses startSessionBuses(const SessionUser& user);

}  // namespace testsupport
