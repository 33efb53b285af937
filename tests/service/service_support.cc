#include "tests/service/service_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/virtual_display.h"

namespace servicetest {
namespace {

// Far longer than any run takes; a run that lasts this long hangs.
constexpr int kRunMs = 20000;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

std::unique_ptr<Display, DisplayCloser> openDisplay() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the test's display");
  return display;
}

std::string displayFromEnviron(const std::string& environ) {
  size_t start = 0;
  while (start < environ.size()) {
    const size_t end = environ.find('\0', start);
    const std::string variable = environ.substr(start, end - start);
    if (variable.rfind("DISPLAY=", 0) == 0) return variable.substr(8);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// A TrueColor channel widened or narrowed to 8 bits.
Rgb channel(unsigned long pixel, unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return mask ? static_cast<Rgb>(((pixel >> shift) & mask) * 255 / mask) : 0;
}

}  // namespace

Home::Home(const std::string& run) : home_("HOME", dir_.path()) {
  mkdir((dir_ / ".brisvel").c_str(), 0700);
  setRun(run);
}

void Home::setRun(const std::string& run) {
  testsupport::writeFile(dir_ / ".desktop.conf", "Color=blue\nRun=" + run + "\n");
}

void Home::setList(const std::vector<std::string>& entries) {
  std::string text =
      "\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n";
  for (const auto& entry : entries) text += entry + "\n";
  if (entries.empty()) text += "\n";
  testsupport::writeFile(dir_ / ".brisvel/brisvel.lst", text);
}

void writePpm(const std::string& path, int width, int height,
              const std::function<Rgb(int, int)>& colour) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      data += static_cast<char>(c >> 16);
      data += static_cast<char>((c >> 8) & 0xff);
      data += static_cast<char>(c & 0xff);
    }
  testsupport::writeFile(path, data);
}

void writePng(const std::string& path, int width, int height,
              const std::function<std::uint32_t(int, int)>& rgba) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = rgba(x, y);
      for (int i = 0; i < 4; ++i) pixels[y * stride + x * 4 + i] = (c >> (24 - 8 * i)) & 0xff;
    }
  const gboolean saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

void writeQuadrants(const std::string& path, int width, int height) {
  writePpm(path, width, height, [&](int x, int y) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
  });
}

void saveQuadrants(const std::string& path, const char* type, int width, int height) {
  const std::string ppm = path + ".ppm";
  writeQuadrants(ppm, width, height);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(ppm.c_str(), nullptr);
  if (!pixbuf) throw std::runtime_error("cannot read " + ppm);
  const bool jpeg = std::string(type) == "jpeg";
  const gboolean saved =
      jpeg ? gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, "quality", "95", nullptr)
           : gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, "compression", "0", nullptr);
  g_object_unref(pixbuf);
  std::remove(ppm.c_str());
  if (!saved) throw std::runtime_error("cannot write " + path);
}

void claimJpegSize(const std::string& path, int width, int height) {
  std::string jpeg = testsupport::readFile(path);
  // The baseline frame header: marker, length, precision, then height and width.
  const size_t frame = jpeg.find("\xff\xc0");
  if (frame == std::string::npos || frame + 9 > jpeg.size())
    throw std::runtime_error("no frame header in " + path);
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  testsupport::writeFile(path, jpeg);
}

void cutImageData(const std::string& path, double kept) {
  const std::string bytes = testsupport::readFile(path);
  const size_t scan = bytes.find("\xff\xda");
  const size_t start = bytes.rfind("\xff\xd8", 0) == 0 && scan != std::string::npos ? scan : 0;
  const size_t end = start + static_cast<size_t>(static_cast<double>(bytes.size() - start) * kept);
  if (truncate(path.c_str(), static_cast<off_t>(end)) != 0)
    throw std::runtime_error("cannot cut " + path);
}

Outcome runMarvot(const std::vector<std::string>& arguments, const std::string& errorPath) {
  testsupport::TempDir files;
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.outPath = files / "out";
  launch.errPath = errorPath.empty() ? files / "err" : errorPath;
  testsupport::Child marvot(launch);
  Outcome outcome;
  outcome.status = marvot.waitForExit(kRunMs);
  if (outcome.status < 0) {
    marvot.kill();
    outcome.output = "marvot did not end within " + std::to_string(kRunMs) + " ms\n";
    return outcome;
  }
  outcome.standardOutput = testsupport::readFile(launch.outPath);
  outcome.output = outcome.standardOutput + testsupport::readFile(launch.errPath);
  return outcome;
}

Rgb pixelAt(int x, int y, unsigned long drawable) {
  auto display = openDisplay();
  if (drawable == 0) drawable = DefaultRootWindow(display.get());
  XImage* image = XGetImage(display.get(), drawable, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  const Visual* visual = DefaultVisual(display.get(), DefaultScreen(display.get()));
  return channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 |
         channel(pixel, visual->blue_mask);
}

unsigned long rootPixmap(const char* property) {
  auto display = openDisplay();
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display.get(), DefaultRootWindow(display.get()),
                     XInternAtom(display.get(), property, False), 0, 1, False, XA_PIXMAP, &type,
                     &format, &items, &remaining, &data);
  unsigned long pixmap = 0;
  if (data && type == XA_PIXMAP && format == 32 && items == 1)
    pixmap = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return pixmap;
}

int clientCount() {
  const auto listing = common::captureProgram({"xrestop", "-b", "-m", "1"});
  int count = 0;
  size_t start = 0;
  // Each client's block begins with a line "<n> - <name> ( PID: ... ):".
  while (start < listing.output.size()) {
    size_t end = listing.output.find('\n', start);
    if (end == std::string::npos) end = listing.output.size();
    const std::string line = listing.output.substr(start, end - start);
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && line.compare(digits, 3, " - ") == 0) ++count;
    start = end + 1;
  }
  return count;
}

int settledClientCount() {
  int last = clientCount(), same = 0;
  testsupport::waitUntil(10000, [&] {
    usleep(200000);
    const int now = clientCount();
    same = now == last ? same + 1 : 0;
    last = now;
    return same >= 2;
  });
  return last;
}

long long pixmapBytes() {
  const auto listing = common::captureProgram({"xrestop", "-b", "-m", "1"});
  long long total = 0;
  const std::string label = "pixmap bytes";
  for (size_t at = listing.output.find(label); at != std::string::npos;
       at = listing.output.find(label, at + 1)) {
    const size_t colon = listing.output.find(':', at);
    if (colon != std::string::npos) total += std::stoll(listing.output.substr(colon + 1));
  }
  return total;
}

std::vector<int> watchers() {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::vector<int> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (dirent* entry = readdir(proc.get())) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    const std::string cmdline = testsupport::readFile(base + "/cmdline");
    if (cmdline.rfind(std::string("marvot\0--watcher\0", 17), 0) != 0) continue;
    if (displayFromEnviron(testsupport::readFile(base + "/environ")) == display)
      pids.push_back(pid);
  }
  return pids;
}

bool processGone(int pid) {
  const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
  // No reaper may be running here, so an ended watcher can linger as a zombie.
  const size_t close = stat.rfind(')');
  return stat.empty() || close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

void switchDesktop(int desktop) {
  common::captureProgram({"wmctrl", "-s", std::to_string(desktop)});
}

}  // namespace servicetest
