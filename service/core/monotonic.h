#pragma once

// Time for deadlines and waits, which a change of the wall clock must not stretch.
namespace marvot {

// Milliseconds of the monotonic clock.
long long monotonicMs();

}  // namespace marvot
