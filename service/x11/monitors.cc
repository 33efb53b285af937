#include "service/x11/monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "service/x11/x_errors.h"

namespace marvot {
namespace {

// The root window's size as the server has it now; Xlib's copy is from connection time.
void rootSize(Display* display, int& width, int& height) {
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

bool randrMonitors(Display* display, std::vector<Rect>& monitors) {
  int event, error, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      major * 100 + minor < 105)
    return false;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (!info) return false;
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  XRRFreeMonitors(info);
  return !monitors.empty();
}

bool xineramaMonitors(Display* display, std::vector<Rect>& monitors) {
  int event, error;
  if (!XineramaQueryExtension(display, &event, &error) || !XineramaIsActive(display)) return false;
  int count = 0;
  XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
  if (!info) return false;
  for (int i = 0; i < count; ++i)
    monitors.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height});
  XFree(info);
  return !monitors.empty();
}

}  // namespace

Geometry readGeometry(Display* display) {
  int width = 0, height = 0;
  rootSize(display, width, height);
  // Where RandR stands for Xinerama the two agree; where X screens are joined by Xinerama,
  // RandR sees only the first of them, so the longer list is the true one.
  std::vector<Rect> randr, xinerama;
  randrMonitors(display, randr);
  xineramaMonitors(display, xinerama);
  return fitToScreen(width, height, xinerama.size() > randr.size() ? xinerama : randr);
}

}  // namespace marvot
