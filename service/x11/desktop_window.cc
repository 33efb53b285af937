/*
 * Looks for a desktop window by gathering candidates from the window manager's list and from the
 * top two levels of the window tree, then testing them for size and type until one passes.
 * findDesktopWindow and stillCovers set the ErrorTrap that the helpers rely on, because a window
 * can vanish between being listed and being asked about. Without a trap such an error would go to
 * the installed handler, and Xlib's default one ends the process.
 */
#include "service/x11/desktop_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <vector>

#include "service/x11/x_errors.h"
#include "service/x11/x_properties.h"

namespace marvot {
namespace {

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> list;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return list;
  list.assign(children, children + count);
  if (children) XFree(children);
  return list;
}

// _NET_CLIENT_LIST, empty without a window manager.
std::vector<Window> managedWindows(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display),
                                        XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                                        False, XA_WINDOW, &type, &format, &count, &after, &data);
  // A missing property still returns Success, with type None. Xlib hands format 32 items over as
  // longs, 8 bytes each on 64-bit Linux, so the data is read as unsigned long and not as 32-bit
  // integers.
  if (status == Success && type == XA_WINDOW && format == 32 && data) {
    const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

bool isDesktopType(Display* display, Window window) {
  unsigned long type = None;
  return readLongProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, type) &&
         type == XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
}

// Mapped and covering the whole screen, as a desktop window that hides the root does.
bool coversScreen(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  // IsViewable also asks that each ancestor is mapped. On a 1920x1080 screen a 1920x1050 window
  // fails, as part of the root can still show.
  return attributes.map_state == IsViewable &&
         attributes.width >= DisplayWidth(display, DefaultScreen(display)) &&
         attributes.height >= DisplayHeight(display, DefaultScreen(display));
}

DesktopWindow describe(Display* display, Window window) {
  DesktopWindow found;
  found.window = window;
  XClassHint hint{};
  std::string instance;
  if (XGetClassHint(display, window, &hint)) {
    instance = hint.res_name ? hint.res_name : "";
    found.name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  // Decided from the names as the window gave them, before an empty class is replaced by the
  // instance or a placeholder for messages.
  found.program = desktopProgramOf(instance, found.name);
  if (found.name.empty()) found.name = instance.empty() ? "an unnamed program" : instance;
  unsigned long pid = 0;
  if (readLongProperty(display, window, "_NET_WM_PID", XA_CARDINAL, pid))
    found.pid = static_cast<long>(pid);
  return found;
}

}  // namespace

DesktopProgram desktopProgramOf(const std::string& instance, const std::string& windowClass) {
  // The instance is tried before the class, and case is ignored, so a class of Pcmanfm matches
  // too.
  for (const std::string& name : {instance, windowClass}) {
    if (strcasecmp(name.c_str(), "pcmanfm") == 0) return DesktopProgram::kPcmanfm;
    if (strcasecmp(name.c_str(), "xfdesktop") == 0) return DesktopProgram::kXfdesktop;
    if (strcasecmp(name.c_str(), "caja") == 0) return DesktopProgram::kCaja;
  }
  return DesktopProgram::kOther;
}

DesktopWindow findDesktopWindow(Display* display) {
  // Windows come and go while they are looked at; such errors mean "not this one".
  ErrorTrap trap(display);
  // The window manager's list is short and holds the desktop window where there is one;
  // the tree is looked through only when it does not.
  std::vector<Window> candidates = managedWindows(display);
  const std::vector<Window> top = childrenOf(display, DefaultRootWindow(display));
  candidates.insert(candidates.end(), top.begin(), top.end());
  for (const Window window : top) {
    const std::vector<Window> inner = childrenOf(display, window);
    candidates.insert(candidates.end(), inner.begin(), inner.end());
  }
  // The first window that passes wins, so those from the window manager's list go ahead of those
  // found in the tree.
  for (const Window window : candidates)
    if (coversScreen(display, window) && isDesktopType(display, window))
      return describe(display, window);
  trap.failed();
  return DesktopWindow();
}

bool stillCovers(Display* display, const DesktopWindow& window) {
  ErrorTrap trap(display);
  // The type is asked for again, since a destroyed window's id can come back as that of a new
  // window. An error during either question makes the answer false.
  const bool covers = window.window != None && isDesktopType(display, window.window) &&
                      coversScreen(display, window.window);
  return !trap.failed() && covers;
}

}  // namespace marvot
