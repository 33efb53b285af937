/*
 * Builds a screen-sized black pixbuf and draws one image into each monitor's rectangle.
 * renderWallpaper checks the size, allocates the wallpaper and gives renderInto a sub-pixbuf for
 * each monitor; that view shares the wallpaper's memory, so the drawing helpers use coordinates
 * local to the monitor and their writes land directly in the result. Scaling modes go through
 * scaleInto, the natural-size modes through place, which does the clipping.
 */
#include "service/render.h"

#include <algorithm>
#include <cmath>

namespace marvot {
namespace {

// X11 sizes are 16-bit; a quarter of the address space is the most we ask for.
constexpr int kMaxSide = 32767;
constexpr unsigned long long kMaxBytes = 1ULL << 30;

struct Size {
  int width;
  int height;
};

Size sizeOf(const GdkPixbuf* image) {
  return {gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)};
}

// Sides are limited before the product is taken, and the product is computed in 64 bits at four
// bytes a pixel. 16384x16384 is exactly 1 << 30 bytes and passes; 32767x8193 has acceptable sides
// but exceeds the total.
bool sizeAcceptable(int width, int height, std::string& error) {
  if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4 <=
          kMaxBytes)
    return true;
  error = "cannot make a wallpaper of " + std::to_string(width) + "x" + std::to_string(height) +
          " pixels";
  return false;
}

// Stretches the whole image over the given rectangle, which must lie inside the wallpaper. The
// position is passed twice: once as the area to write, once as the offset that puts the image's
// own corner there.
void scaleInto(const GdkPixbuf* image, GdkPixbuf* wallpaper, int x, int y, int width, int height) {
  const Size from = sizeOf(image);
  gdk_pixbuf_scale(image, wallpaper, x, y, width, height, x, y,
                   static_cast<double>(width) / from.width,
                   static_cast<double>(height) / from.height, GDK_INTERP_BILINEAR);
}

void scale(const GdkPixbuf* image, GdkPixbuf* wallpaper) {
  const Size from = sizeOf(image), to = sizeOf(wallpaper);
  // The smaller ratio lets both sides fit. A 1600x1200 image on 1920x1080 has ratios 1.2 and 0.9,
  // so it becomes 1440x1080 and starts at x = 240, leaving equal bars left and right.
  const double factor = std::min(static_cast<double>(to.width) / from.width,
                                 static_cast<double>(to.height) / from.height);
  // Very thin images would round to nothing: 10000x1 on a 1920-wide screen gives a height of
  // 0.192, raised to 1. The upper bound keeps rounding from going past the wallpaper's edge.
  const int width = std::clamp(static_cast<int>(std::lround(from.width * factor)), 1, to.width);
  const int height = std::clamp(static_cast<int>(std::lround(from.height * factor)), 1, to.height);
  scaleInto(image, wallpaper, (to.width - width) / 2, (to.height - height) / 2, width, height);
}

// Copies the image with its top-left corner at (x, y), which may lie off the wallpaper.
void place(const GdkPixbuf* image, GdkPixbuf* wallpaper, int x, int y) {
  const Size from = sizeOf(image), to = sizeOf(wallpaper);
  // Clips to the overlap of image and wallpaper. A 3000-wide image centred on 1920 arrives with x
  // = -540, so left is 0, right is 1920 and copying starts at source column 540.
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(to.width, x + from.width);
  const int bottom = std::min(to.height, y + from.height);
  if (right <= left || bottom <= top) return;
  gdk_pixbuf_copy_area(image, left - x, top - y, right - left, bottom - top, wallpaper, left, top);
}

void center(const GdkPixbuf* image, GdkPixbuf* wallpaper) {
  const Size from = sizeOf(image), to = sizeOf(wallpaper);
  place(image, wallpaper, (to.width - from.width) / 2, (to.height - from.height) / 2);
}

// One copy, then the filled part doubled across and down, so a tiny tile on a large
// screen costs a few dozen copies rather than millions.
void tile(const GdkPixbuf* image, GdkPixbuf* wallpaper) {
  const Size from = sizeOf(image), to = sizeOf(wallpaper);
  place(image, wallpaper, 0, 0);
  const int rowHeight = std::min(from.height, to.height);
  // The filled width stays a multiple of the tile's width, so the pattern continues without a
  // seam. A 300-wide tile on 1000 copies 300 columns to x = 300, then the remaining 400 to x =
  // 600.
  for (int filled = std::min(from.width, to.width); filled < to.width; filled *= 2)
    gdk_pixbuf_copy_area(wallpaper, 0, 0, std::min(filled, to.width - filled), rowHeight, wallpaper,
                         filled, 0);
  // Needs the first band complete across the full width, since whole rows are copied downwards
  // from here.
  for (int filled = rowHeight; filled < to.height; filled *= 2)
    gdk_pixbuf_copy_area(wallpaper, 0, 0, to.width, std::min(filled, to.height - filled), wallpaper,
                         0, filled);
}

void renderInto(const GdkPixbuf* image, Mode mode, GdkPixbuf* area) {
  switch (mode) {
    case Mode::kScale:
      scale(image, area);
      break;
    case Mode::kStretch:
      scaleInto(image, area, 0, 0, gdk_pixbuf_get_width(area), gdk_pixbuf_get_height(area));
      break;
    case Mode::kCenter:
      center(image, area);
      break;
    case Mode::kTile:
      tile(image, area);
      break;
  }
}

// Subtracting instead of adding position and size avoids integer overflow for extreme rectangles.
// On a 3840-wide screen, x = 1920 with width 1920 just fits.
bool insideScreen(const Rect& r, int width, int height) {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.width <= width - r.x &&
         r.height <= height - r.y;
}

}  // namespace

// The match is exact and case-sensitive; on false, mode keeps the value the caller gave it.
bool modeFromWord(const std::string& word, Mode& mode) {
  static const struct {
    const char* word;
    Mode mode;
  } kModes[] = {{"Scale", Mode::kScale},
                {"Stretch", Mode::kStretch},
                {"Center", Mode::kCenter},
                {"Tile", Mode::kTile}};
  for (const auto& known : kModes) {
    if (word == known.word) {
      mode = known.mode;
      return true;
    }
  }
  return false;
}

PixbufPtr renderWallpaper(const GdkPixbuf* image, Mode mode, const Geometry& geometry,
                          std::string& error) {
  const int width = geometry.width, height = geometry.height;
  if (!sizeAcceptable(width, height, error)) return nullptr;
  PixbufPtr wallpaper(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!wallpaper) {
    error = "not enough memory for a wallpaper of " + std::to_string(width) + "x" +
            std::to_string(height) + " pixels";
    return nullptr;
  }
  // Clears the uninitialised pixels, which also blackens the gaps that belong to no monitor.
  gdk_pixbuf_fill(wallpaper.get(), 0x000000ff);
  if (!image) return wallpaper;
  for (const Rect& monitor : geometry.monitors) {
    // A rectangle that is only partly on the screen is skipped whole, because a sub-pixbuf must
    // lie entirely within its parent.
    if (!insideScreen(monitor, width, height)) continue;
    // A view that shares the wallpaper's pixels, so each mode works as on a whole screen.
    PixbufPtr area(gdk_pixbuf_new_subpixbuf(wallpaper.get(), monitor.x, monitor.y, monitor.width,
                                            monitor.height));
    if (!area) continue;
    // Monitors may overlap; each shows its own picture whole, bars included.
    gdk_pixbuf_fill(area.get(), 0x000000ff);
    renderInto(image, mode, area.get());
  }
  return wallpaper;
}

}  // namespace marvot
