/*
 * Tracks rendered pictures by key, with the X pixmap each one sits in, and picks which to give up
 * when they pass a byte budget or a count. It makes no X calls: pictures given up for room are
 * returned, and the caller must release them. The picture on the root is remembered as an index
 * into the list, so removals go through erase(), which keeps that index right. What the budget
 * pushes out also waits, with its key, for takePushedOut().
 */
#include "service/x11/pixmap_cache.h"

#include <algorithm>

namespace marvot {

int PixmapCache::indexOf(const CacheKey& key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return static_cast<int>(i);
  return -1;
}

// The pointer leads into entries_, so it is good only until the next insertion or removal.
const HeldPixmap* PixmapCache::find(const CacheKey& key) const {
  const int index = indexOf(key);
  return index < 0 ? nullptr : &entries_[index].held;
}

bool PixmapCache::holds(Pixmap pixmap) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return entry.held.pixmap == pixmap; });
}

size_t PixmapCache::bytes() const {
  size_t total = 0;
  for (const Entry& entry : entries_) total += entry.held.bytes;
  return total;
}

bool PixmapCache::hasRoomFor(size_t pictureBytes) const {
  return roomFor(budgetEntries({}), pictureBytes, budget_, maxPictures_);
}

const CacheKey* PixmapCache::shownKey() const {
  return shown_ < 0 ? nullptr : &entries_[shown_].key;
}

// With shown_ at 3, erasing 1 moves it to 2, erasing 3 sets it to -1 and erasing 5 leaves it
// alone.
void PixmapCache::erase(size_t index) {
  entries_.erase(entries_.begin() + static_cast<long>(index));
  if (shown_ == static_cast<int>(index))
    shown_ = -1;
  else if (shown_ > static_cast<int>(index))
    --shown_;
}

std::vector<BudgetEntry> PixmapCache::budgetEntries(const std::vector<CacheKey>& keep) const {
  std::vector<BudgetEntry> entries;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const bool kept = static_cast<int>(i) == shown_ ||
                      std::find(keep.begin(), keep.end(), entries_[i].key) != keep.end();
    entries.push_back({entries_[i].held.bytes, entries_[i].lastShown, kept});
  }
  return entries;
}

std::vector<HeldPixmap> PixmapCache::eraseAll(std::vector<size_t> indexes) {
  std::vector<HeldPixmap> released;
  // Both lists are filled before anything is erased, while the indexes still match entries_, and
  // so keep the order the budget rule gave.
  for (size_t index : indexes) {
    released.push_back(entries_[index].held);
    pushedOut_.push_back({entries_[index].key, entries_[index].held});
  }
  // Erased from the back, so the indexes still to go stay valid.
  std::sort(indexes.rbegin(), indexes.rend());
  for (size_t index : indexes) erase(index);
  return released;
}

std::vector<HeldPixmap> PixmapCache::evictOver(size_t budget, size_t pictures) {
  return eraseAll(overBudget(budgetEntries({}), budget, pictures));
}

std::vector<HeldPixmap> PixmapCache::makeRoomFor(size_t pictureBytes,
                                                 const std::vector<CacheKey>& keep) {
  return eraseAll(roomMadeFor(budgetEntries(keep), pictureBytes, budget_, maxPictures_));
}

std::vector<HeldPixmap> PixmapCache::insert(const CacheKey& key, const HeldPixmap& held) {
  // This comes before the key check: if key were already held under this same pixmap id, that
  // check would hand the new picture back for release and leave the old entry in place.
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].held.pixmap == held.pixmap) erase(i);
  // Two renders of one picture (ahead and on demand) may both finish: one is enough.
  if (indexOf(key) >= 0) return {held};
  entries_.push_back({key, held, 0});
  return {};
}

std::vector<HeldPixmap> PixmapCache::markShown(const CacheKey& key) {
  const int index = indexOf(key);
  if (index < 0) return {};
  // Raised before use, so the first picture shown gets 1 and differs from 0, never shown.
  entries_[index].lastShown = ++clock_;
  // Set before evicting, because budgetEntries marks the entry at shown_ as kept.
  shown_ = index;
  return evictOver(budget_, maxPictures_);
}

std::vector<PixmapCache::PushedOut> PixmapCache::takePushedOut() {
  std::vector<PushedOut> taken;
  taken.swap(pushedOut_);
  return taken;
}

void PixmapCache::forget(Pixmap pixmap) {
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].held.pixmap == pixmap) erase(i);
}

std::vector<HeldPixmap> PixmapCache::keepOnly(const std::vector<CacheKey>& keep) {
  std::vector<HeldPixmap> released;
  for (size_t i = entries_.size(); i-- > 0;) {
    if (static_cast<int>(i) == shown_ ||
        std::find(keep.begin(), keep.end(), entries_[i].key) != keep.end())
      continue;
    released.push_back(entries_[i].held);
    erase(i);
  }
  return released;
}

std::vector<HeldPixmap> PixmapCache::clear(bool keepShown) {
  std::vector<HeldPixmap> released;
  // With three pictures and shown_ at 2, index 2 is skipped, erasing 1 lowers shown_ to 1, and
  // index 0 still differs from it.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (keepShown && static_cast<int>(i) == shown_) continue;
    released.push_back(entries_[i].held);
    erase(i);
  }
  return released;
}

std::vector<HeldPixmap> PixmapCache::setBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  return evictOver(budget_, maxPictures_);
}

}  // namespace marvot
