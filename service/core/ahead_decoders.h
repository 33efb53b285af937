#pragma once

#include <string>

// How many threads a picture rendered ahead of need may decode on: the processors nobody
// else is using at the moment, never more than a picture someone waits for gets. Those
// threads run at the render thread's lower priority, so a show, or the user's own work,
// takes a processor back at once.
namespace marvot {

// Decoders for processors usable processors while running threads are runnable on the
// whole system (this one among them), at most most and at least one.
int aheadDecodersFor(int processors, int running, int most);

// The running count of a /proc/loadavg text ("0.5 0.4 0.3 3/412 1234"); -1 when there is
// none.
int runningOf(const std::string& loadavg);

// Decoders for a picture rendered ahead now.
int aheadDecoders();

}  // namespace marvot
