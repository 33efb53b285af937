/*
 * Chooses pictures to give up by scanning again and again for the unkept entry with the smallest
 * lastShown until both limits hold. roomMadeFor runs the same selection against limits already
 * lowered by the newcomer, then replays the releases to learn whether they were enough. Entries
 * are only read; callers get indexes into them.
 */
#include "service/core/shown_budget.h"

namespace marvot {
namespace {

size_t total(const std::vector<BudgetEntry>& entries) {
  size_t bytes = 0;
  for (const BudgetEntry& entry : entries) bytes += entry.bytes;
  return bytes;
}

}  // namespace

std::vector<size_t> overBudget(const std::vector<BudgetEntry>& entries, size_t budgetBytes,
                               size_t maxPictures) {
  std::vector<bool> gone(entries.size(), false);
  std::vector<size_t> released;
  size_t bytes = total(entries), count = entries.size();
  while (bytes > budgetBytes || count > maxPictures) {
    // Ties go to the lower index, since only a strictly smaller lastShown replaces the candidate.
    int oldest = -1;
    for (size_t i = 0; i < entries.size(); ++i)
      if (!gone[i] && !entries[i].kept &&
          (oldest < 0 || entries[i].lastShown < entries[oldest].lastShown))
        oldest = static_cast<int>(i);
    // Nothing but kept entries is left, so the result may still exceed the limits.
    if (oldest < 0) break;
    gone[oldest] = true;
    released.push_back(static_cast<size_t>(oldest));
    bytes -= entries[oldest].bytes;
    --count;
  }
  return released;
}

bool roomFor(const std::vector<BudgetEntry>& entries, size_t pictureBytes, size_t budgetBytes,
             size_t maxPictures) {
  return entries.size() < maxPictures && total(entries) + pictureBytes <= budgetBytes;
}

std::vector<size_t> roomMadeFor(const std::vector<BudgetEntry>& entries, size_t pictureBytes,
                                size_t budgetBytes, size_t maxPictures) {
  // Also keeps the unsigned subtractions below from wrapping round to huge limits.
  if (pictureBytes > budgetBytes || maxPictures == 0) return {};
  // The newcomer's share taken off first; what is then over is what must go.
  const size_t restBytes = budgetBytes - pictureBytes, restCount = maxPictures - 1;
  std::vector<size_t> released = overBudget(entries, restBytes, restCount);
  size_t bytes = total(entries), count = entries.size();
  for (size_t index : released) {
    bytes -= entries[index].bytes;
    --count;
  }
  if (bytes > restBytes || count > restCount) return {};
  return released;
}

}  // namespace marvot
