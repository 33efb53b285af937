/*
 * Clips monitor rectangles to the screen and makes sure at least one is left.
 */
#include "service/core/geometry.h"

#include <algorithm>

namespace marvot {

Geometry fitToScreen(int width, int height, const std::vector<Rect>& monitors) {
  Geometry geometry;
  geometry.width = width;
  geometry.height = height;
  for (const Rect& m : monitors) {
    const int left = std::max(0, m.x), top = std::max(0, m.y);
    // A monitor at x -100 and 300 wide gets left 0 and right 200, so its width becomes 200.
    const int right = std::min(width, m.x + m.width), bottom = std::min(height, m.y + m.height);
    if (right > left && bottom > top)
      geometry.monitors.push_back({left, top, right - left, bottom - top});
  }
  if (geometry.monitors.empty()) geometry.monitors.push_back({0, 0, width, height});
  return geometry;
}

}  // namespace marvot
