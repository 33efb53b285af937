#include "service/x_errors.h"

#include <unistd.h>

#include "service/report.h"

namespace marvot {
namespace {

// Per thread: each thread has connections of its own, and Xlib reports an error on the
// thread that reads it, so a trap never counts another thread's errors.
thread_local unsigned long protocolErrors = 0;

int countError(Display*, XErrorEvent*) {
  ++protocolErrors;
  return 0;
}

int connectionLost(Display*) {
  report("lost the connection to the X server");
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
  XSync(display_, False);
  errorsBefore_ = protocolErrors;
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return protocolErrors != errorsBefore_;
}

}  // namespace marvot
