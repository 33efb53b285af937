// shells_switch_bench [switches]: on GNOME Shell (X11, then Wayland) run headless, the time
// from a desktop switch (wmctrl -s) to the new wallpaper's pixels with the service on,
// against the time from a bare picture-uri change (gsettings set) to its pixels with the
// service off. Both are timed the same way: a program that starts the change (wmctrl, or
// its own GSettings write) and then asks the shell for one pixel until it shows the new
// colour. Also the resident memory of
// the watcher and of the shell's Xwayland, which the watcher keeps up on Wayland.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/headless_gnome.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kX = HeadlessGnome::kWidth * 5 / 8, kY = HeadlessGnome::kHeight * 3 / 8;
const unsigned kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
const char* const kSchema = "org.gnome.desktop.background";

std::string png(unsigned rgb) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
  gdk_pixbuf_fill(image, rgb << 8 | 0xff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &data, &size, "png", nullptr, nullptr);
  const std::string bytes(data, size);
  g_free(data);
  g_object_unref(image);
  return bytes;
}

std::string hex(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

std::string picture(const HeadlessGnome& session, int k) {
  return session / ("pictures/" + std::to_string(k) + ".png");
}

// Milliseconds from starting command to colour at the spot; -1 when it never came.
double timed(const HeadlessGnome& session, const std::string& tool, unsigned colour,
             const std::vector<std::string>& command) {
  std::vector<std::string> argv = {tool,        "--time", std::to_string(kX), std::to_string(kY),
                                   hex(colour), "5000"};
  argv.insert(argv.end(), command.begin(), command.end());
  const common::Captured result = session.run(argv);
  return result.output.empty() ? -1 : std::atof(result.output.c_str());
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double highest(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

long rssKiB(uid_t uid, const std::string& name) {
  const std::vector<pid_t> pids = testsupport::userProcesses(uid, name);
  if (pids.empty()) return -1;
  const std::string status = testsupport::readFile("/proc/" + std::to_string(pids[0]) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

void measure(GnomeShell shell, int switches) {
  const HeadlessGnome session(shell);
  const std::string tool = session.screenshotTool();
  std::string list = "# wallpapers\n";
  for (int k = 0; k < 4; ++k) {
    session.writeHomeFile("pictures/" + std::to_string(k) + ".png", png(kColours[k]));
    list += "Stretch : " + picture(session, k) + "\n";
  }
  session.writeHomeFile(".brisvel/brisvel.lst", list);
  session.writeHomeFile(".desktop.conf", "Run=on\n");
  const bool xwaylandBefore = !testsupport::userProcesses(session.uid(), "Xwayland").empty();
  session.run({session.userCopy(MARVOT_PROGRAM)});
  std::vector<double> switched, bare;
  int missed = 0;
  for (int i = 0; i < switches; ++i) {
    const int k = (i + 1) % 4;
    const double ms = timed(session, tool, kColours[k], {"wmctrl", "-s", std::to_string(k)});
    if (ms < 0)
      ++missed;
    else
      switched.push_back(ms);
  }
  const long watcherKiB = rssKiB(session.uid(), "marvot");
  const long xwaylandKiB = rssKiB(session.uid(), "Xwayland");
  // Off: the watcher gives the settings back and ends; then the shell's own change alone.
  session.writeHomeFile(".desktop.conf", "Run=off\n");
  testsupport::waitUntilByClock(
      10000, [&] { return testsupport::userProcesses(session.uid(), "marvot").empty(); });
  session.run({"gsettings", "set", kSchema, "picture-options", "stretched"});
  for (int i = 0; i < switches; ++i) {
    const int k = i % 4;
    const double ms = timed(session, tool, kColours[k],
                            {"--set", kSchema, "picture-uri", "file://" + picture(session, k)});
    if (ms < 0)
      ++missed;
    else
      bare.push_back(ms);
  }
  const double s = median(switched), b = median(bare);
  std::printf(
      "%s: switch to pixels %.1f ms (most %.1f), bare picture-uri change %.1f ms "
      "(most %.1f), ratio %.2f, %d of %d missed; watcher %ld KiB, Xwayland %ld KiB (%s "
      "before the service)\n",
      testsupport::shellName(shell).c_str(), s, highest(switched), b, highest(bare),
      b > 0 ? s / b : 0.0, missed, 2 * switches, watcherKiB, xwaylandKiB,
      xwaylandBefore ? "running" : "not running");
}

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
  const char* only = std::getenv("SHELLS");  // one of them, such as "gnome-wayland"
  for (GnomeShell shell : {GnomeShell::kShellX11, GnomeShell::kShellWayland})
    if (!only || testsupport::shellName(shell) == only) measure(shell, switches);
  return 0;
}
