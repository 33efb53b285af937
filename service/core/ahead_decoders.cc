#include "service/core/ahead_decoders.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/file_read.h"
#include "service/core/image_file.h"

namespace marvot {

int aheadDecodersFor(int processors, int running, int most) {
  // The caller is one of the runnable threads, and its processor is one it may use.
  const int idle = processors - std::max(running - 1, 0);
  return std::clamp(idle, 1, std::max(most, 1));
}

int runningOf(const std::string& loadavg) {
  double averages[3];
  int running = -1, total = 0;
  if (std::sscanf(loadavg.c_str(), "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2],
                  &running, &total) != 5)
    return -1;
  return running;
}

int aheadDecoders() {
  cpu_set_t usable;
  const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  std::string loadavg;
  const int running = common::readWholeFile("/proc/loadavg", loadavg) ? runningOf(loadavg) : -1;
  // Without the count nothing is known to be idle.
  if (running < 0) return 1;
  return aheadDecodersFor(processors, running, urgentDecoders());
}

}  // namespace marvot
