// floor IN OUT.png W H Q: gtk_init, load, HYPER scale into the box, PNG save at
// the level Q stands for, release, gtk_exit; the time of each phase on stderr.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The same fit as vendril's: a square box gives a square image, else the
// limiting side is the box's and the other follows, one pixel added.
void fit(int sw, int sh, float w, float h, int& newW, int& newH) {
  const double fx = static_cast<float>(static_cast<double>(w) / sw);
  const double fy = static_cast<float>(static_cast<double>(h) / sh);
  if (w == h) {
    newW = static_cast<int>(w);
    newH = static_cast<int>(h);
  } else if (fy >= fx) {
    newW = static_cast<int>(w);
    newH = static_cast<int>(sh * fx + 1);
  } else {
    newW = static_cast<int>(sw * fy + 1);
    newH = static_cast<int>(h);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s IN OUT.png W H Q\n", argv[0]);
    return 2;
  }
  const float w = static_cast<float>(std::atof(argv[3]));
  const float h = static_cast<float>(std::atof(argv[4]));
  const float q = static_cast<float>(std::atof(argv[5]));
  const std::string level = std::to_string(static_cast<int>(static_cast<float>(100.0 - q) / 10.0));

  double t0 = nowMs();
  gtk_init(nullptr, nullptr);
  double t1 = nowMs();
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], nullptr);
  if (!source) return 1;
  double t2 = nowMs();
  int newW = 0, newH = 0;
  fit(gdk_pixbuf_get_width(source), gdk_pixbuf_get_height(source), w, h, newW, newH);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, newW, newH, GDK_INTERP_HYPER);
  if (!scaled) return 1;
  double t3 = nowMs();
  const gboolean saved =
      gdk_pixbuf_save(scaled, argv[2], "png", nullptr, "compression", level.c_str(), nullptr);
  double t4 = nowMs();
  g_object_unref(scaled);
  g_object_unref(source);
  std::fprintf(stderr, "init %.1f ms, load %.1f ms, scale %.1f ms, save %.1f ms\n", t1 - t0,
               t2 - t1, t3 - t2, t4 - t3);
  gtk_exit(saved ? 0 : 1);
}
