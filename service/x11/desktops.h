#pragma once

#include <X11/Xlib.h>

#include "service/core/desktop_choice.h"

// The window manager's virtual desktops, from its EWMH root window properties.
namespace marvot {

// Reads the desktops of the display's default screen.
Desktops readDesktops(Display* display);

// The current desktop alone, as readDesktops has it: one request where a switch waits.
long readCurrentDesktop(Display* display);

}  // namespace marvot
