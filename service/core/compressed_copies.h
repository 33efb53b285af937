#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "service/core/cache_key.h"

// The pictures pushed out of the display server's budget, kept compressed in the watcher
// so that a switch back restores the very pixels from memory instead of decoding the
// photo again. A copy holds rows exactly as the server had them, in bands compressed one
// by one (LZ4, its fastest level) so that several threads pack and unpack a picture at
// once: a 3840 x 2160 picture is 33 MB in the server's 32-bit pixels.
namespace marvot {

// The bytes the copies may take beside a display server budget of budgetBytes: as many.
// Photos at 3840 x 2160 pack to about two thirds of the server's 32-bit pixels, so the
// copies then hold half as many pictures again as the server, and 16 desktops fit in the
// two together with the default budget; a user who lowers the budget for memory lowers
// both.
size_t copyBudgetFor(size_t budgetBytes);

// Threads for a picture someone waits for: the usable processors, at most eight, past
// which a screen's few dozen bands gain little.
int restoreThreads();

// One picture's rows, packed band by band.
struct CompressedPicture {
  int width = 0, height = 0;
  size_t rowBytes = 0;  // the bytes of one unpacked row
  int bandRows = 0;     // rows per band; the last band may have fewer
  std::vector<std::vector<char>> bands;
  // What the copy costs the watcher.
  size_t bytes() const;
};

// Packs height rows of rowBytes each, row r at pixels + r * stride, on up to threads
// threads; false when a band cannot be packed (a picture too large for LZ4's bands).
bool compressPicture(const unsigned char* pixels, size_t stride, int width, int height,
                     size_t rowBytes, int threads, CompressedPicture& copy);

// Unpacks copy into rows of rowBytes, row r at pixels + r * stride, on up to threads
// threads; false when a band does not unpack to exactly its rows (a damaged copy).
bool decompressPicture(const CompressedPicture& copy, unsigned char* pixels, size_t stride,
                       int threads);

// The copies, each known by its picture's key, within a budget of bytes: the copy used
// longest ago is given up first.
class CompressedCopies {
 public:
  explicit CompressedCopies(size_t budgetBytes) : budget_(budgetBytes) {}

  // Keeps copy as the picture of key, replacing the one it had, then gives up the copies
  // used longest ago until the rest fit the budget. A copy alone over the budget is not kept.
  void keep(const CacheKey& key, CompressedPicture copy);
  // The copy of key, marked as used now; null when there is none. It stays whole for
  // whoever holds it, on any thread, even once given up here.
  std::shared_ptr<const CompressedPicture> find(const CacheKey& key);
  // True when there is a copy of key.
  bool holds(const CacheKey& key) const { return indexOf(key) >= 0; }
  // Gives up the copy of key, if any.
  void forget(const CacheKey& key);
  // A spare copy is of a picture that the display server holds again: kept while there is
  // room, so that pushing the picture out once more copies nothing, but given up before
  // any copy that is the picture's only one. Nothing when there is no copy of key.
  void markSpare(const CacheKey& key, bool spare);
  // How many copies are spare.
  size_t spareCount() const;
  // Gives up every copy whose key is not in keep.
  void keepOnly(const std::vector<CacheKey>& keep);
  // A new budget; copies that no longer fit are given up.
  void setBudget(size_t budgetBytes);

  size_t bytes() const;
  size_t size() const { return entries_.size(); }
  size_t budget() const { return budget_; }

 private:
  struct Entry {
    CacheKey key;
    std::shared_ptr<const CompressedPicture> copy;
    unsigned long lastUsed = 0;
    bool spare = false;
  };
  int indexOf(const CacheKey& key) const;
  void trim();

  size_t budget_;
  std::vector<Entry> entries_;
  unsigned long clock_ = 0;
};

}  // namespace marvot
