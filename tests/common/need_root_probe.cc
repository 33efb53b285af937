// A test program's start as the suite's root-needing tests make it: needRoot(), then
// what only root may do.
#include <unistd.h>

#include <cstdio>

#include "tests/support/root.h"

int main() {
  testsupport::needRoot();
  std::printf("uid %d\n", static_cast<int>(geteuid()));
  return 0;
}
