#include "editor/startup.h"
#include "hug/hug.h"

// The editor takes no arguments; any given are ignored.
int main() {
  editor::startUp();
  hug::DISPLAY();
}
