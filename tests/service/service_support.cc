/*
 * Looks at the test's display, and at the processes using it, from outside the program under test.
 * Pixels and root properties are read through Xlib on a connection opened and closed within each
 * call; client counts and pixmap memory come from the text xrestop prints, and watchers from
 * /proc. What ties the helpers together is the test process's own DISPLAY variable, so it must
 * already name the running display when they are called.
 */
#include "tests/service/service_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/command.h"
#include "tests/support/virtual_display.h"

namespace servicetest {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Throws instead of returning null, so callers use the connection unchecked.
std::unique_ptr<Display, DisplayCloser> openDisplay() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the test's display");
  return display;
}

// Entries are separated by NUL bytes: "A=1", NUL, "DISPLAY=:5" gives ":5". Comparing from the
// entry's start keeps a name like OLD_DISPLAY from matching.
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
  // For mask 0xf800 the shift is 11 and the mask becomes 31, so a full channel gives 31 * 255 / 31
  // = 255. An empty mask gives 0, avoiding a division by zero.
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return mask ? static_cast<Rgb>(((pixel >> shift) & mask) * 255 / mask) : 0;
}

}  // namespace

Rgb pixelAt(int x, int y, unsigned long drawable) {
  auto display = openDisplay();
  if (drawable == 0) drawable = DefaultRootWindow(display.get());
  XImage* image = XGetImage(display.get(), drawable, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // An image read from a pixmap carries no channel masks, so the default visual's are used for
  // both kinds of drawable.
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
  // Xlib returns format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast. A missing
  // property or another type leaves 0.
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
    // For "12 - name" digits is 2. An empty line gives npos, which is above 0 but would make
    // compare throw.
    if (digits > 0 && digits != std::string::npos && line.compare(digits, 3, " - ") == 0) ++count;
    start = end + 1;
  }
  return count;
}

// Waits for three equal counts in a row, 200 ms apart: 5, 4, 4, 4 gives 4. If that takes over 10
// seconds, the latest count is returned.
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
    // The length 17 is given because the text holds NUL bytes; without it only "marvot" would be
    // compared, and runs that are no watchers would match.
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
  // The state letter follows the name in parentheses, which may itself hold a ")", so the last one
  // counts.
  return stat.empty() || close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

void switchDesktop(int desktop) {
  common::captureProgram({"wmctrl", "-s", std::to_string(desktop)});
}

}  // namespace servicetest
