#include "bench/shells/switch_rounds.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace shellbench {
namespace {

const unsigned kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
constexpr int kWorkspaces = 4;
constexpr int kChangeMs = 5000;
// The service's first picture after its start, and its give-back after Run off (it looks
// at its settings file every two seconds).
constexpr int kStartMs = 15000;
constexpr int kGiveBackMs = 10000;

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

std::string picture(const Subject& subject, int k) {
  return subject.home + "/pictures/" + std::to_string(k) + ".png";
}

// Milliseconds from the change's start to colour at the subject's point; -1 when it never came.
double timed(const Subject& subject, unsigned colour, int timeoutMs,
             const std::vector<std::string>& change) {
  std::vector<std::string> argv = subject.timer;
  for (const std::string& word : {std::to_string(subject.x), std::to_string(subject.y), hex(colour),
                                  std::to_string(timeoutMs)})
    argv.push_back(word);
  argv.insert(argv.end(), change.begin(), change.end());
  const common::Captured result = subject.run(argv);
  return result.output.empty() ? -1 : std::atof(result.output.c_str());
}

void record(Times& times, double ms) {
  if (ms < 0)
    ++times.missed;
  else
    times.shown.push_back(ms);
}

void writeList(const Subject& subject) {
  std::string list = "# wallpapers\n";
  for (int k = 0; k < kWorkspaces; ++k) {
    subject.writeHomeFile("pictures/" + std::to_string(k) + ".png", png(kColours[k]));
    list += "Stretch : " + picture(subject, k) + "\n";
  }
  subject.writeHomeFile(".brisvel/brisvel.lst", list);
}

// Run on, the service started, and its first picture (shown workspace's) on the screen.
bool startService(const Subject& subject, int shown) {
  subject.writeHomeFile(".desktop.conf", "Run=on\n");
  subject.run({subject.service});
  return timed(subject, kColours[shown], kStartMs, {"true"}) >= 0;
}

// Run off, and the user's values given back: the service's backup of them is gone. Its
// watcher may stay until the next event it sees, idle; the next turn's start finds it.
bool stopService(const Subject& subject) {
  subject.writeHomeFile(".desktop.conf", "Run=off\n");
  const std::string backup = subject.home + "/.brisvel/desktop-settings";
  return testsupport::waitUntilByClock(kGiveBackMs, [&] { return !testsupport::exists(backup); });
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double highest(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

}  // namespace

Figures measureSwitches(const Subject& subject, int switches, int turns) {
  writeList(subject);
  Figures figures;
  int shown = 0, switched = 0, bare = 0;
  for (int turn = 0; turn < turns; ++turn) {
    // The turns share the switches out, the first ones one more where they do not divide.
    const int count = switches / turns + (turn < switches % turns ? 1 : 0);
    if (!startService(subject, shown))
      std::fprintf(stderr, "%s: the service showed no picture in turn %d\n", subject.name.c_str(),
                   turn);
    for (int i = 0; i < count; ++i, ++switched) {
      shown = (shown + 1) % kWorkspaces;
      record(figures.switched,
             timed(subject, kColours[shown], kChangeMs, {"wmctrl", "-s", std::to_string(shown)}));
    }
    if (turn == 0) figures.watcherKiB = rssKiB(subject.uid, "marvot");
    if (!stopService(subject))
      std::fprintf(stderr, "%s: the service gave nothing back at Run off\n", subject.name.c_str());
    for (int i = 0; i < count; ++i, ++bare) {
      const int k = bare % kWorkspaces;
      record(figures.bare,
             timed(subject, kColours[k], kChangeMs, subject.bareChange(picture(subject, k))));
    }
  }
  return figures;
}

void printFigures(const Subject& subject, const Figures& figures, const std::string& more) {
  const double s = median(figures.switched.shown), b = median(figures.bare.shown);
  const size_t all = figures.switched.shown.size() + figures.bare.shown.size() +
                     figures.switched.missed + figures.bare.missed;
  std::printf(
      "%s: switch to pixels %.1f ms (most %.1f), bare %s %.1f ms (most %.1f), ratio %.2f, "
      "%d of %zu missed; watcher %ld KiB%s\n",
      subject.name.c_str(), s, highest(figures.switched.shown), subject.bareName.c_str(), b,
      highest(figures.bare.shown), b > 0 ? s / b : 0.0,
      figures.switched.missed + figures.bare.missed, all, figures.watcherKiB, more.c_str());
  std::fflush(stdout);
}

long rssKiB(uid_t uid, const std::string& name) {
  const std::vector<pid_t> pids = testsupport::userProcesses(uid, name);
  if (pids.empty()) return -1;
  const std::string status = testsupport::readFile("/proc/" + std::to_string(pids[0]) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

}  // namespace shellbench
