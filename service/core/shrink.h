#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "service/core/image_file.h"

// Reducing an RGB image by area averaging: every target pixel is the mean of the source
// area it covers, so a photo loses no detail to aliasing and nothing is read twice.
namespace marvot {

// Takes the source one row at a time, top to bottom, so a decoder never holds the
// whole source; the rows go into a target no larger than the source on either side.
//
// Several shrinkers can share one target, each taking a band of the source's rows, so
// that bands decoded at once are shrunk at once. Where two bands meet, a target row may
// take from both: the lower band's shrinker keeps its share of that seam row, and
// finishSeam adds the upper band's share once that band is complete.
class Shrinker {
 public:
  // target: 8-bit RGB without alpha, width ≤ sourceWidth and height ≤ sourceHeight. This
  // shrinker takes source rows [first, end) (end -1: to the last).
  Shrinker(int sourceWidth, int sourceHeight, GdkPixbuf* target, int first = 0, int end = -1);
  // The next source row: sourceWidth RGB triples.
  void addRow(const unsigned char* row);
  // One past the last target row written; those from the band's first to here are done.
  int rowsDone() const { return rowsDone_; }
  // The target row shared with the band above; -1 for the top band.
  int seamRow() const { return seamRow_; }
  // Whether every source row of the band was added.
  bool complete() const { return sourceRow_ == end_; }
  // Whether this band's share of its seam row is summed.
  bool seamKept() const { return seamKept_; }
  // Writes the seam row from this band's share and that of the complete band above.
  void finishSeam(const Shrinker& above);

 private:
  struct Share {
    int row;         // the first target row this source row falls into
    uint16_t first;  // its weight there, in units of kOne
    uint16_t next;   // its weight in the row after, 0 when it lies in one row only
  };
  void finishRow(int row);
  void narrowInto(const uint32_t* sums, uint16_t* narrowed, int row) const;

  int sourceRow_ = 0;
  int end_ = 0;
  int rowsDone_ = 0;
  int seamRow_ = -1;
  bool seamKept_ = false;
  std::vector<uint32_t> seam_;  // this band's share of the seam row
  GdkPixbuf* target_;
  int taps_ = 1;                               // source columns read per target column
  std::vector<int> start_;                     // per target column: its first source column
  std::vector<uint16_t> weights_;              // per target column, taps_ weights summing to kOne
  std::vector<Share> shares_;                  // per source row
  std::vector<uint32_t> current_, following_;  // target rows being summed, source wide
  bool currentStarted_ = false, followingStarted_ = false;
  std::vector<uint16_t> narrowed_;  // a summed row, 8.8 fixed point
};

// A Shrinker fed on a thread of its own, so that a decoder's next rows and the shrinking
// of its last ones overlap. Rows come in bands; a few bands are in flight at a time.
class ShrinkerThread {
 public:
  static constexpr int kBandRows = 16;

  // first and end as for Shrinker.
  ShrinkerThread(int sourceWidth, int sourceHeight, GdkPixbuf* target, int first = 0, int end = -1);
  ~ShrinkerThread() { finish(); }
  ShrinkerThread(const ShrinkerThread&) = delete;
  ShrinkerThread& operator=(const ShrinkerThread&) = delete;

  // shrunk is called on the shrinking thread after each band it shrank; set before the
  // first band is handed over.
  void listen(std::function<void()> shrunk);
  // Room for the next band, kBandRows rows of sourceWidth RGB triples each; waits while
  // every band is in flight.
  unsigned char* nextBand();
  // Hands over the band nextBand gave, holding rows rows.
  void submit(int rows);
  // Waits until every row handed over is in the target.
  void finish();
  // The shrinker; its state may be read on the shrinking thread (from rowsDone) or
  // after finish().
  Shrinker& shrinker() { return shrinker_; }

 private:
  static constexpr int kBands = 4;
  void work();

  Shrinker shrinker_;
  std::function<void()> shrunk_;
  size_t rowBytes_;
  std::vector<unsigned char> bands_;
  int rows_[kBands] = {};
  int head_ = 0, tail_ = 0, inFlight_ = 0;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

// The whole image reduced to width × height (each at most the image's); null without memory.
PixbufPtr shrinkImage(const GdkPixbuf* image, int width, int height);

}  // namespace marvot
