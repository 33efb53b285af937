#pragma once

#include <cstddef>
#include <vector>

// Which rendered pictures to give up to stay within the cache budget: plain data, so the
// rule is tested without a compositor.
namespace marvot::wayland {

struct BudgetEntry {
  size_t bytes = 0;
  unsigned long lastShown = 0;  // 0: rendered ahead, never shown yet
  bool onScreen = false;        // attached to an output now: never given up
};

// The indexes of entries to give up, in that order, so that the rest take at most
// budgetBytes and number at most maxPictures: the least recently shown first, those
// rendered ahead and never shown before any other. Pictures on screen stay even when
// they alone are over the budget.
std::vector<size_t> overBudget(const std::vector<BudgetEntry>& entries, size_t budgetBytes,
                               size_t maxPictures);

// True when a picture of pictureBytes fits beside entries without giving any up.
bool roomFor(const std::vector<BudgetEntry>& entries, size_t pictureBytes, size_t budgetBytes,
             size_t maxPictures);

}  // namespace marvot::wayland
