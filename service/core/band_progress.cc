#include "service/core/band_progress.h"

#include <algorithm>

namespace marvot {

BandProgress::BandProgress(std::vector<int> firstRows, std::vector<Shrinker*> shrinkers,
                           RowsDone rowsDone)
    : first_(std::move(firstRows)),
      // A shrunk band's rows are the target's, counted from its seam row.
      done_(shrinkers.empty() ? first_ : std::vector<int>(first_.size(), 0)),
      complete_(first_.size(), false),
      seamKept_(first_.size(), false),
      seamDone_(first_.size(), false),
      shrinkers_(std::move(shrinkers)),
      rowsDone_(std::move(rowsDone)) {}

void BandProgress::madeRows(int band, int rows, bool complete) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_[band] = std::max(done_[band], rows);
  complete_[band] = complete_[band] || complete;
  advance();
}

void BandProgress::shrunk(int band) {
  const Shrinker& shrinker = *shrinkers_[band];
  std::lock_guard<std::mutex> lock(mutex_);
  done_[band] = std::max(done_[band], shrinker.rowsDone());
  complete_[band] = shrinker.complete();
  seamKept_[band] = shrinker.seamKept();
  advance();
}

// Under the lock, which also keeps the listener to one thread at a time.
void BandProgress::advance() {
  int final = 0;
  for (size_t band = 0; band < first_.size(); ++band) {
    if (band > 0) {
      if (!complete_[band - 1]) break;
      if (!shrinkers_.empty()) {
        // The band above is complete and no longer touched; this band's share is kept
        // and stays as it is.
        if (!seamDone_[band]) {
          if (!seamKept_[band]) break;
          shrinkers_[band]->finishSeam(*shrinkers_[band - 1]);
          seamDone_[band] = true;
        }
        final = shrinkers_[band]->seamRow() + 1;
      }
    }
    final = std::max(final, done_[band]);
    if (!complete_[band]) break;
  }
  if (final > told_) {
    told_ = final;
    if (rowsDone_) rowsDone_(final);
  }
}

}  // namespace marvot
