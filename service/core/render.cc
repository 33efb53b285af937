#include "service/core/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "service/core/shrink.h"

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

bool sizeAcceptable(int width, int height, std::string& error) {
  if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4 <=
          kMaxBytes)
    return true;
  error = "cannot make a wallpaper of " + std::to_string(width) + "x" + std::to_string(height) +
          " pixels";
  return false;
}

// Black is all zero bytes in RGB: a memset per row, several times faster than the
// toolkit's fill, which writes a pixel at a time.
void fillBlack(GdkPixbuf* pixbuf) {
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const size_t rowBytes =
      static_cast<size_t>(gdk_pixbuf_get_width(pixbuf)) * gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
    std::memset(pixels + static_cast<size_t>(y) * stride, 0, rowBytes);
}

// A black RGB picture: zeroed memory, which the system hands out zeroed already for a
// picture this large, so no pass over it is needed.
PixbufPtr blackPixbuf(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  void* pixels = std::calloc(static_cast<size_t>(stride) * height, 1);
  if (!pixels) return nullptr;
  PixbufPtr pixbuf(gdk_pixbuf_new_from_data(
      static_cast<guchar*>(pixels), GDK_COLORSPACE_RGB, FALSE, 8, width, height, stride,
      [](guchar* data, gpointer) { std::free(data); }, nullptr));
  if (!pixbuf) std::free(pixels);
  return pixbuf;
}

// At the image's own size a copy; smaller on both sides an area average, which the
// loader has mostly done already; anything else the toolkit's bilinear scaling.
void scaleInto(const GdkPixbuf* image, GdkPixbuf* wallpaper, int x, int y, int width, int height) {
  const Size from = sizeOf(image);
  if (width == from.width && height == from.height) {
    gdk_pixbuf_copy_area(image, 0, 0, width, height, wallpaper, x, y);
    return;
  }
  if (width <= from.width && height <= from.height) {
    const PixbufPtr area(gdk_pixbuf_new_subpixbuf(wallpaper, x, y, width, height));
    if (area) {
      Shrinker shrinker(from.width, from.height, area.get());
      const guchar* pixels = gdk_pixbuf_read_pixels(image);
      const int stride = gdk_pixbuf_get_rowstride(image);
      for (int row = 0; row < from.height; ++row)
        shrinker.addRow(pixels + static_cast<size_t>(row) * stride);
      return;
    }
  }
  gdk_pixbuf_scale(image, wallpaper, x, y, width, height, x, y,
                   static_cast<double>(width) / from.width,
                   static_cast<double>(height) / from.height, GDK_INTERP_BILINEAR);
}

// The size scale() gives an image of size from in a monitor of size to.
Size fitted(Size from, Size to) {
  const double factor = std::min(static_cast<double>(to.width) / from.width,
                                 static_cast<double>(to.height) / from.height);
  return {std::clamp(static_cast<int>(std::lround(from.width * factor)), 1, to.width),
          std::clamp(static_cast<int>(std::lround(from.height * factor)), 1, to.height)};
}

// Where scale() puts an image of size from in a monitor of size to.
Rect scaledRect(Size from, Size to) {
  const Size size = fitted(from, to);
  return {(to.width - size.width) / 2, (to.height - size.height) / 2, size.width, size.height};
}

void scale(const GdkPixbuf* image, GdkPixbuf* wallpaper) {
  const Rect r = scaledRect(sizeOf(image), sizeOf(wallpaper));
  scaleInto(image, wallpaper, r.x, r.y, r.width, r.height);
}

// Copies the image with its top-left corner at (x, y), which may lie off the wallpaper.
void place(const GdkPixbuf* image, GdkPixbuf* wallpaper, int x, int y) {
  const Size from = sizeOf(image), to = sizeOf(wallpaper);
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
  for (int filled = std::min(from.width, to.width); filled < to.width; filled *= 2)
    gdk_pixbuf_copy_area(wallpaper, 0, 0, std::min(filled, to.width - filled), rowHeight, wallpaper,
                         filled, 0);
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

bool insideScreen(const Rect& r, int width, int height) {
  return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.width <= width - r.x &&
         r.height <= height - r.y;
}

}  // namespace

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

NeededSize neededSize(Mode mode, const Geometry& geometry) {
  return [mode, geometry](ImageSize natural) {
    // Center and Tile show the image at its own size.
    if (mode == Mode::kCenter || mode == Mode::kTile) return natural;
    ImageSize needed;
    for (const Rect& monitor : geometry.monitors) {
      const Size size = mode == Mode::kStretch ? Size{monitor.width, monitor.height}
                                               : fitted({natural.width, natural.height},
                                                        {monitor.width, monitor.height});
      needed.width = std::max(needed.width, size.width);
      needed.height = std::max(needed.height, size.height);
    }
    return needed;
  };
}

PixbufPtr newWallpaper(const Geometry& geometry, std::string& error) {
  const int width = geometry.width, height = geometry.height;
  if (!sizeAcceptable(width, height, error)) return nullptr;
  PixbufPtr wallpaper = blackPixbuf(width, height);
  if (!wallpaper)
    error = "not enough memory for a wallpaper of " + std::to_string(width) + "x" +
            std::to_string(height) + " pixels";
  return wallpaper;
}

void drawWallpaper(GdkPixbuf* wallpaper, const GdkPixbuf* image, Mode mode,
                   const Geometry& geometry) {
  for (const Rect& monitor : geometry.monitors) {
    if (!insideScreen(monitor, geometry.width, geometry.height)) continue;
    // A view that shares the wallpaper's pixels, so each mode works as on a whole screen.
    PixbufPtr area(
        gdk_pixbuf_new_subpixbuf(wallpaper, monitor.x, monitor.y, monitor.width, monitor.height));
    if (!area) continue;
    // Monitors may overlap; each shows its own picture whole, bars included.
    if (geometry.monitors.size() > 1) fillBlack(area.get());
    renderInto(image, mode, area.get());
  }
}

PixbufPtr renderWallpaper(const GdkPixbuf* image, Mode mode, const Geometry& geometry,
                          std::string& error) {
  PixbufPtr wallpaper = newWallpaper(geometry, error);
  if (wallpaper && image) drawWallpaper(wallpaper.get(), image, mode, geometry);
  return wallpaper;
}

PixbufPtr placedView(GdkPixbuf* wallpaper, Mode mode, const Geometry& geometry, ImageSize natural,
                     int& top) {
  if (geometry.monitors.size() != 1 || (mode != Mode::kScale && mode != Mode::kStretch) ||
      natural.width <= 0 || natural.height <= 0)
    return nullptr;
  const Rect& monitor = geometry.monitors[0];
  if (!insideScreen(monitor, geometry.width, geometry.height)) return nullptr;
  Rect r{0, 0, monitor.width, monitor.height};
  if (mode == Mode::kScale)
    r = scaledRect({natural.width, natural.height}, {monitor.width, monitor.height});
  top = monitor.y + r.y;
  return PixbufPtr(gdk_pixbuf_new_subpixbuf(wallpaper, monitor.x + r.x, top, r.width, r.height));
}

}  // namespace marvot
