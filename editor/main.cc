#include "common/standard_descriptors.h"
#include "editor/startup.h"
#include "hug/hug.h"

// The editor takes no arguments; any given are ignored.
int main() {
  common::openClosedStandardDescriptors();
  editor::startUp();
  hug::DISPLAY();
}
