#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/command.h"

// A desktop switch with the service on against the desktop's own bare background change
// with the service off, both timed the same way to the desktop's own pixels, in turns
// of each, so that a machine whose load changes weighs on both alike.
namespace shellbench {

// One desktop session under measurement, whatever harness runs it.
struct Subject {
  std::string name;  // as printed: "cinnamon", "lxqt"...
  std::string home;  // the session user's home
  uid_t uid = 0;     // the session user
  int x = 0, y = 0;  // a point of the screen that shows the background
  // The timing program's words, runnable by the user: with X Y RRGGBB TIMEOUT_MS CHANGE...
  // after them it starts the change and prints the milliseconds until (X, Y) shows RRGGBB.
  std::vector<std::string> timer;
  std::string service;   // the service's copy, runnable by the user
  std::string bareName;  // the bare change as printed, such as "picture-uri change"
  // argv run as the user in the session, waited for.
  std::function<common::Captured(const std::vector<std::string>&)> run;
  std::function<void(const std::string&, const std::string&)> writeHomeFile;
  // The CHANGE words of the desktop's own change to the picture at path, shown stretched
  // (the session's user has chosen that placement, or the change names it).
  std::function<std::vector<std::string>(const std::string& path)> bareChange;
};

// The times of one side, in milliseconds, and how many never showed.
struct Times {
  std::vector<double> shown;
  int missed = 0;
};

struct Figures {
  Times switched, bare;
  long watcherKiB = -1;  // the service's resident memory during the first turn
};

// switches of each side in all, shared out over turns; the subject's four workspaces each get a
// one-colour picture of their own.
Figures measureSwitches(const Subject& subject, int switches, int turns);

// One line of figures: medians, largest, ratio, misses and the watcher's memory.
void printFigures(const Subject& subject, const Figures& figures, const std::string& more = "");

// The resident memory of the user's first process of that name; -1 when none runs.
long rssKiB(uid_t uid, const std::string& name);

}  // namespace shellbench
