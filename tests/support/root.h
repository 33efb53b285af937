#pragma once

// Some tests need root: to mount in a namespace of their own, or to run a program as
// another user. Run by a user who may use sudo, as `make test` is, they get it as
// scripts/install-deps does.
namespace testsupport {

// Returns at once when we are root. Otherwise runs this very test process again
// through sudo (non-interactively, keeping our environment) and ends this process
// with that run's exit status; nothing after the call runs in this process. Call it
// before the test makes anything that needs cleaning up.
void needRoot();

// As a first base or member, runs needRoot() before anything else of its class is made.
struct RootFirst {
  RootFirst() { needRoot(); }
};

}  // namespace testsupport
