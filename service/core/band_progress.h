#pragma once

#include <mutex>
#include <vector>

#include "service/core/image_file.h"
#include "service/core/shrink.h"

namespace marvot {

// The rows of one picture made in bands at once, each band by threads of its own, told
// to a listener as soon as they are final, whatever the bands above have done: the bands
// end at about the same time, so rows held back for the band above would all wait for
// the end. Bands that are shrunk first join at their seam rows, each written and told as
// soon as both sides have given their share.
class BandProgress {
 public:
  // firstRows: the first picture row of each band, from the top. shrinkers: one per band
  // when the bands are shrunk, else empty. rowsDone may be empty.
  BandProgress(std::vector<int> firstRows, std::vector<Shrinker*> shrinkers, RowsDone rowsDone);

  // Band's rows [its first, rows) are final, and it is complete when so told. Called on a
  // thread that makes the band.
  void madeRows(int band, int rows, bool complete);
  // The same for a shrunk band, read from its shrinker; called on its shrinking thread.
  void shrunk(int band);

 private:
  void advance();
  void tell(int from, int to);

  std::mutex mutex_;
  std::vector<int> first_, done_, told_;
  std::vector<bool> complete_, seamKept_, seamDone_;
  std::vector<Shrinker*> shrinkers_;
  RowsDone rowsDone_;
};

}  // namespace marvot
