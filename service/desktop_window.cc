/*
 * Searches two levels of the window tree below the root for a viewable window that is typed as a
 * desktop and covers the default screen, then reports which program owns it. findDesktopWindow
 * gathers the candidates, filters them and hands the first match to describe, which reads its
 * class hint and pid and lets desktopProgramOf classify the names. When nothing matches, the
 * caller gets a default-constructed DesktopWindow.
 */
#include "service/desktop_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <vector>

#include "service/x_errors.h"
#include "service/x_properties.h"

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

bool isDesktopType(Display* display, Window window) {
  unsigned long type = None;
  return readLongProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, type) &&
         type == XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
}

// Mapped and covering the whole screen, as a desktop window that hides the root does.
bool coversScreen(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  return attributes.map_state == IsViewable &&
         attributes.width >= DisplayWidth(display, DefaultScreen(display)) &&
         attributes.height >= DisplayHeight(display, DefaultScreen(display));
}

DesktopWindow describe(Display* display, Window window) {
  DesktopWindow found;
  found.window = window;
  XClassHint hint{};
  std::string instance;
  // Xlib allocates both strings, so they are copied and then freed here; either may be null.
  if (XGetClassHint(display, window, &hint)) {
    instance = hint.res_name ? hint.res_name : "";
    found.name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  found.program = desktopProgramOf(instance, found.name);
  // With an empty class the instance name stands in, and a fixed phrase when both are empty, so
  // name is never blank.
  if (found.name.empty()) found.name = instance.empty() ? "an unnamed program" : instance;
  unsigned long pid = 0;
  if (readLongProperty(display, window, "_NET_WM_PID", XA_CARDINAL, pid))
    found.pid = static_cast<long>(pid);
  return found;
}

}  // namespace

// Compares whole names without regard to case, the instance before the class: "Caja" matches,
// while "pcmanfm-qt" gives kOther.
DesktopProgram desktopProgramOf(const std::string& instance, const std::string& windowClass) {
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
  std::vector<Window> candidates = childrenOf(display, DefaultRootWindow(display));
  // Fixed before the loop appends to the same vector; testing candidates.size() instead would
  // descend through the entire tree. Appending also keeps top-level windows ahead of nested ones,
  // so a top-level match wins.
  const size_t topLevel = candidates.size();
  for (size_t i = 0; i < topLevel; ++i) {
    const std::vector<Window> inner = childrenOf(display, candidates[i]);
    candidates.insert(candidates.end(), inner.begin(), inner.end());
  }
  for (const Window window : candidates)
    if (isDesktopType(display, window) && coversScreen(display, window))
      return describe(display, window);
  trap.failed();
  return DesktopWindow();
}

}  // namespace marvot
