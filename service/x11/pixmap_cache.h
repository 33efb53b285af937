#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "service/core/cache_key.h"
#include "service/core/shown_budget.h"
#include "service/x11/held_pixmap.h"

// The rendered wallpapers the watcher keeps in the X server, so that a desktop switch
// costs a pixmap swap instead of a decode. Plain data: which picture each pixmap holds
// and which one the root shows; which to give up first is the rule both backends share
// (shown_budget.h). The caller does the X side.
namespace marvot {

// One X client per pixmap: the server's client limit is far away at this many.
constexpr size_t kMaxCachedPictures = 32;

class PixmapCache {
 public:
  explicit PixmapCache(size_t budgetBytes, size_t maxPictures = kMaxCachedPictures)
      : budget_(budgetBytes), maxPictures_(maxPictures) {}

  // The picture rendered for key; null when there is none.
  const HeldPixmap* find(const CacheKey& key) const;
  // True when pixmap is one of the cached pictures.
  bool holds(Pixmap pixmap) const;
  // True when a picture of pictureBytes fits beside the others without giving any up.
  bool hasRoomFor(size_t pictureBytes) const;

  // Adds the picture rendered for key, never shown yet. Returns what must be released:
  // the newcomer itself when key has a picture already. An old entry naming the same
  // pixmap id is forgotten unreleased: that id was freed by someone else and given out
  // again.
  std::vector<HeldPixmap> insert(const CacheKey& key, const HeldPixmap& held);
  // Marks the picture of key as the one on the root, shown most recently, and returns
  // what must be released to stay within the budget: the least recently shown first
  // (those rendered ahead and never shown before any other), never the one on the root.
  std::vector<HeldPixmap> markShown(const CacheKey& key);
  // The root shows a picture that is not ours.
  void markNoneShown() { shown_ = -1; }
  // Forgets the picture that holds pixmap without releasing it: another setter freed it.
  void forget(Pixmap pixmap);
  // Removes every picture whose key is not in keep, except the one on the root, and
  // returns them for release.
  std::vector<HeldPixmap> keepOnly(const std::vector<CacheKey>& keep);
  // Removes every picture, except the one on the root when keepShown, for release.
  std::vector<HeldPixmap> clear(bool keepShown);
  // A new budget; returns what no longer fits.
  std::vector<HeldPixmap> setBudget(size_t budgetBytes);
  // What must be released so that a picture of pictureBytes fits beside the rest, the
  // least recently shown first, never the one on the root nor those of keep; nothing when
  // that would not be enough.
  std::vector<HeldPixmap> makeRoomFor(size_t pictureBytes, const std::vector<CacheKey>& keep);
  // What must be released to be within the budget again, as markShown chooses it.
  std::vector<HeldPixmap> trim() { return evictOver(budget_, maxPictures_); }

  // A picture the budget pushed out, with its key, so that a copy may be kept of it.
  struct PushedOut {
    CacheKey key;
    HeldPixmap held;
  };
  // The pictures the budget pushed out (markShown, makeRoomFor, trim, setBudget) since the
  // last call, in order; each is also among what those returned for release.
  std::vector<PushedOut> takePushedOut();

  size_t bytes() const;
  size_t size() const { return entries_.size(); }
  // The key of the picture on the root; null when it is not ours.
  const CacheKey* shownKey() const;

 private:
  struct Entry {
    CacheKey key;
    HeldPixmap held;
    unsigned long lastShown = 0;  // 0: rendered ahead, never shown yet
  };
  int indexOf(const CacheKey& key) const;
  void erase(size_t index);
  // The pictures as the budget rule sees them: the one on the root and those of keep kept.
  std::vector<BudgetEntry> budgetEntries(const std::vector<CacheKey>& keep) const;
  std::vector<HeldPixmap> eraseAll(std::vector<size_t> indexes);
  std::vector<HeldPixmap> evictOver(size_t budget, size_t pictures);

  size_t budget_;
  size_t maxPictures_;
  std::vector<Entry> entries_;
  std::vector<PushedOut> pushedOut_;
  int shown_ = -1;  // index into entries_
  unsigned long clock_ = 0;
};

}  // namespace marvot
