#include "service/x11/x_errors.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "service/core/report.h"

namespace marvot {
namespace {

// Per connection: threads have connections of their own, and a connection may be handed
// from one thread to another in the middle of a job, so a trap counts exactly the errors of
// its own connection, whichever thread read them. Only connections with a trap set are
// counted, which keeps the table as small as the traps in use.
struct Count {
  unsigned long errors = 0;
  int traps = 0;
};
std::mutex countsMutex;
std::map<const Display*, Count> counts;

int countError(Display* display, XErrorEvent*) {
  std::lock_guard<std::mutex> lock(countsMutex);
  const auto found = counts.find(display);
  if (found != counts.end()) ++found->second.errors;
  return 0;
}

unsigned long errorsOf(const Display* display) {
  std::lock_guard<std::mutex> lock(countsMutex);
  return counts[display].errors;
}

int connectionLost(Display* display) {
  report(std::string("lost the connection to display \"") + DisplayString(display) + "\"");
  // Xlib's state is unusable now, and its exit would run our static destructors.
  _exit(1);
}

}  // namespace

DisplayPtr openDisplay(const std::string& displayName, std::string& error) {
  DisplayPtr display(XOpenDisplay(displayName.c_str()));
  if (!display) error = "cannot open display \"" + displayName + "\"";
  return display;
}

void installErrorHandlers() {
  XSetErrorHandler(countError);
  XSetIOErrorHandler(connectionLost);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  {
    std::lock_guard<std::mutex> lock(countsMutex);
    ++counts[display_].traps;
  }
  XSync(display_, False);
  errorsBefore_ = errorsOf(display_);
}

ErrorTrap::~ErrorTrap() {
  std::lock_guard<std::mutex> lock(countsMutex);
  const auto found = counts.find(display_);
  if (--found->second.traps == 0) counts.erase(found);
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return errorsOf(display_) != errorsBefore_;
}

}  // namespace marvot
