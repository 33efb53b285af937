#pragma once

#include <vector>

// The screen's geometry as plain data: its size and the monitors on it.
namespace marvot {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
  bool operator!=(const Rect& other) const { return !(*this == other); }
};

struct Geometry {
  int width = 0, height = 0;   // the root window's size
  std::vector<Rect> monitors;  // inside the screen, not empty, in the server's order
  bool operator==(const Geometry& other) const {
    return width == other.width && height == other.height && monitors == other.monitors;
  }
  bool operator!=(const Geometry& other) const { return !(*this == other); }
};

// The monitors cut to the screen; those that lie wholly outside it are dropped, and the
// whole screen is one monitor when none is left.
Geometry fitToScreen(int width, int height, const std::vector<Rect>& monitors);

}  // namespace marvot
