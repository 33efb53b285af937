// The budget rule both backends keep their rendered pictures by.
#include "service/core/shown_budget.h"

#include <gtest/gtest.h>

namespace marvot {
namespace {

TEST(ShownBudgetTest, TheLeastRecentlyShownGoFirstNeverOneOnScreen) {
  const struct {
    std::vector<BudgetEntry> entries;
    size_t budget, most;
    std::vector<size_t> released;
  } cases[] = {
      // Within the budget: nothing.
      {{{10, 1, false}, {10, 2, true}}, 20, 8, {}},
      // Over it: the oldest shown first, those never shown before them.
      {{{10, 3, false}, {10, 0, false}, {10, 5, true}, {10, 1, false}}, 20, 8, {1, 3}},
      // Pictures on screen stay even beyond the budget.
      {{{10, 1, true}, {10, 2, true}, {10, 0, false}}, 5, 8, {2}},
      // The count is a limit of its own.
      {{{1, 4, false}, {1, 2, false}, {1, 3, true}}, 100, 2, {1}},
  };
  for (const auto& c : cases) EXPECT_EQ(overBudget(c.entries, c.budget, c.most), c.released);
}

TEST(ShownBudgetTest, RoomIsBytesAndCount) {
  const std::vector<BudgetEntry> entries = {{10, 1, true}, {10, 0, false}};
  EXPECT_TRUE(roomFor(entries, 10, 30, 3));
  EXPECT_FALSE(roomFor(entries, 11, 30, 3));
  EXPECT_FALSE(roomFor(entries, 1, 30, 2));
}

TEST(ShownBudgetTest, RoomIsMadeFromTheLeastRecentlyShownOrNotAtAll) {
  const struct {
    std::vector<BudgetEntry> entries;
    size_t picture, budget, most;
    std::vector<size_t> released;
  } cases[] = {
      // Room enough already: nothing goes.
      {{{10, 1, false}}, 10, 30, 8, {}},
      // Just enough goes, the never shown and then the oldest shown first.
      {{{10, 3, false}, {10, 0, false}, {10, 2, false}}, 20, 30, 8, {1, 2}},
      // A kept picture is passed over for the next oldest.
      {{{10, 1, true}, {10, 2, false}, {10, 3, false}}, 10, 20, 8, {1, 2}},
      // The count alone can call for room.
      {{{1, 2, false}, {1, 1, false}}, 1, 100, 2, {1}},
      // When even every picture not kept would not be enough, none goes.
      {{{10, 1, true}, {10, 2, false}}, 15, 20, 8, {}},
      {{{1, 1, false}}, 40, 30, 8, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roomMadeFor(c.entries, c.picture, c.budget, c.most), c.released);
}

}  // namespace
}  // namespace marvot
