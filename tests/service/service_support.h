#pragma once

#include <string>
#include <vector>

#include "tests/service/core_support.h"

// What the service tests share: the display-free helpers, and the X server's view of the
// root window.
namespace servicetest {

// The colour at (x, y) of the root window, or of the drawable when one is given.
Rgb pixelAt(int x, int y, unsigned long drawable = 0);
// The pixmap a root property of type PIXMAP names; 0 when there is none.
unsigned long rootPixmap(const char* property);
// X clients as `xrestop -b -m 1` lists them.
int clientCount();
// The bytes of all pixmaps the X server holds for its clients, as xrestop counts them.
long long pixmapBytes();
// The client count once three readings in a row, 200 ms apart, agree.
int settledClientCount();
// The pids of the watchers serving the current DISPLAY.
std::vector<int> watchers();
bool processGone(int pid);
// Switches to desktop number desktop with wmctrl.
void switchDesktop(int desktop);

}  // namespace servicetest
