/*
 * Turns termination signals into a byte on a pipe, since a handler may call only async-signal-safe
 * functions such as write.
 */
#include "service/core/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace marvot {
namespace {

int stopWrite = -1;

void requestStop(int) {
  const char byte = 1;
  if (write(stopWrite, &byte, 1) < 0) {
    // Already requested.
  }
}

}  // namespace

StopSignals::StopSignals() {
  int fds[2];
  // Returning before sigaction leaves the signals' earlier dispositions in force.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read.reset(fds[0]);
  write.reset(fds[1]);
  stopWrite = fds[1];
  struct sigaction action = {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace marvot
