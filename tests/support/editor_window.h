#pragma once

#include <string>

// The real editor's window on the test's display, driven from outside as a
// user would: found by its title, clicked at layout coordinates, read back
// pixel by pixel from the X server.
namespace testsupport {

// The editor's mapped window once the window manager has framed it and the
// event loop has painted it; "" when that does not happen within timeoutMs.
std::string waitForEditorWindow(int timeoutMs = 30000);

// A click of the first mouse button at x, y inside window (or the root window for "").
void clickAt(const std::string& window, int x, int y);

// The colour at x, y of window ("" for the root window, as the screen shows
// it) as "#RRGGBB"; "" when it cannot be read.
std::string pixelAt(const std::string& window, int x, int y);

}  // namespace testsupport
