#pragma once

#include <X11/Xlib.h>

#include "service/core/geometry.h"

// The X server's monitors, through RandR or Xinerama.
namespace marvot {

// The default screen's geometry now: its active RandR 1.5 monitors, or the Xinerama
// screens when there are more of those (X screens joined by Xinerama, of which RandR sees
// only the first), or else the whole screen as one monitor.
Geometry readGeometry(Display* display);

}  // namespace marvot
