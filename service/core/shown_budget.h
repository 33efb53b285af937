#pragma once

#include <cstddef>
#include <vector>

// The one rule both backends keep their rendered pictures by: within a budget of bytes
// and of pictures, the least recently shown are given up first, those rendered ahead and
// never shown before any other, and a picture on screen never. Plain data, so the rule is
// tested without a display server; each store keeps its own pictures beside it.
namespace marvot {

struct BudgetEntry {
  size_t bytes = 0;
  unsigned long lastShown = 0;  // 0: rendered ahead, never shown yet
  bool kept = false;            // on screen now, or wanted next: never given up
};

// The indexes of entries to give up, in that order, so that the rest take at most
// budgetBytes and number at most maxPictures. Kept pictures stay even when they alone are
// over the budget.
std::vector<size_t> overBudget(const std::vector<BudgetEntry>& entries, size_t budgetBytes,
                               size_t maxPictures);

// True when a picture of pictureBytes fits beside entries without giving any up.
bool roomFor(const std::vector<BudgetEntry>& entries, size_t pictureBytes, size_t budgetBytes,
             size_t maxPictures);

// The indexes of entries to give up, in that order, so that a picture of pictureBytes fits
// beside the rest; none when giving up every picture not kept would still not be enough.
std::vector<size_t> roomMadeFor(const std::vector<BudgetEntry>& entries, size_t pictureBytes,
                                size_t budgetBytes, size_t maxPictures);

}  // namespace marvot
