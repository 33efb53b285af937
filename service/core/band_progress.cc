#include "service/core/band_progress.h"

#include <algorithm>

namespace marvot {

BandProgress::BandProgress(std::vector<int> firstRows, std::vector<Shrinker*> shrinkers,
                           RowsDone rowsDone)
    : first_(std::move(firstRows)),
      // A shrunk band's rows are the target's, counted from its seam row.
      done_(shrinkers.empty() ? first_ : std::vector<int>(first_.size(), 0)),
      told_(done_),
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
  for (size_t band = 0; band < first_.size(); ++band) {
    int own = first_[band];
    if (!shrinkers_.empty()) {
      // A shrunk band's first target row is the seam it shares with the band above; it is
      // final once the band above is complete, no longer touched, and this band's share
      // is kept.
      const int seam = band > 0 ? shrinkers_[band]->seamRow() : -1;
      if (seam >= 0 && !seamDone_[band] && complete_[band - 1] && seamKept_[band]) {
        shrinkers_[band]->finishSeam(*shrinkers_[band - 1]);
        seamDone_[band] = true;
        tell(seam, seam + 1);
      }
      own = seam + 1;
    }
    const int from = std::max(own, told_[band]);
    if (done_[band] > from) {
      told_[band] = done_[band];
      tell(from, done_[band]);
    }
  }
}

void BandProgress::tell(int from, int to) {
  if (rowsDone_) rowsDone_(from, to);
}

}  // namespace marvot
