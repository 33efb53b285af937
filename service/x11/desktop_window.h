#pragma once

#include <X11/Xlib.h>

#include <string>

// A desktop program's window that lies over the root window, so that what the root
// shows is hidden behind it: the file managers' and desktop programs' desktop windows.
namespace marvot {

// The programs whose own background setting the service knows how to drive.
enum class DesktopProgram { kNone, kPcmanfm, kXfdesktop, kCaja, kOther };

struct DesktopWindow {
  Window window = None;
  DesktopProgram program = DesktopProgram::kNone;
  std::string name;  // the window's class (WM_CLASS), as messages name it
  long pid = 0;      // _NET_WM_PID, 0 when the window does not say
};

// The program a desktop window of this WM_CLASS instance and class belongs to; kOther
// for any window not of the three known programs.
DesktopProgram desktopProgramOf(const std::string& instance, const std::string& windowClass);

// The mapped window of type _NET_WM_WINDOW_TYPE_DESKTOP at least as large as the screen,
// among the root's children and their children (where a window manager put it in a frame);
// a window with program kNone when there is none.
DesktopWindow findDesktopWindow(Display* display);

// Whether window is still such a window; cheaper than looking for it again.
bool stillCovers(Display* display, const DesktopWindow& window);

}  // namespace marvot
