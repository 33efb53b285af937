// How many processors rendering ahead may take: the idle ones, within bounds.
#include "service/core/ahead_decoders.h"

#include <gtest/gtest.h>

namespace marvot {
namespace {

TEST(AheadDecodersTest, TheIdleProcessorsWithinOneAndTheMost) {
  const struct {
    int processors, running, most, decoders;
  } cases[] = {
      {15, 1, 4, 4},   // an idle machine: as many as a show gets
      {15, 13, 4, 3},  // twelve others running: three processors idle
      {15, 20, 4, 1},  // a busy machine: one, as before
      {2, 1, 1, 1},    // two processors: a show's share
      {8, 0, 4, 4},    // a count read before this thread ran
  };
  for (const auto& c : cases)
    EXPECT_EQ(aheadDecodersFor(c.processors, c.running, c.most), c.decoders)
        << c.processors << " processors, " << c.running << " running";
}

TEST(AheadDecodersTest, TheRunningCountIsReadFromTheLoadLine) {
  EXPECT_EQ(runningOf("0.52 0.61 0.70 3/412 12345\n"), 3);
  EXPECT_EQ(runningOf("12.00 9.50 8.25 17/2048 99"), 17);
  EXPECT_EQ(runningOf(""), -1);
  EXPECT_EQ(runningOf("0.52 0.61 0.70"), -1);
  EXPECT_GE(aheadDecoders(), 1);
}

}  // namespace
}  // namespace marvot
