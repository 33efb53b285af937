#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

// X connections and their errors. Xlib's default handlers end the process on any
// protocol error; the service expects some (a stale pixmap id) and reports the rest.
namespace marvot {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of its own to displayName; null with a one-line message when it cannot.
DisplayPtr openDisplay(const std::string& displayName, std::string& error);

// Installs handlers that count protocol errors and end the process with one line on
// standard error when the connection to the server is lost.
void installErrorHandlers();

// Counts the protocol errors of one connection between construction and failed(), on
// whichever thread Xlib reads them.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to answer everything sent so far; true when any of it failed.
  bool failed();

 private:
  Display* display_;
  unsigned long errorsBefore_;
};

}  // namespace marvot
