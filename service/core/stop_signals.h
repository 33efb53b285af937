#pragma once

#include "common/unique_fd.h"

// A watcher told to end by SIGTERM, SIGINT or SIGHUP frees what it holds before it goes:
// the signal only makes a pipe readable, which its event loop polls.
namespace marvot {

struct StopSignals {
  common::UniqueFd read, write;
  // Installs the handlers; read stays invalid when no pipe could be made.
  StopSignals();
};

}  // namespace marvot
