#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "service/image_file.h"

// Reducing an RGB image by area averaging: every target pixel is the mean of the source
// area it covers, so a photo loses no detail to aliasing and nothing is read twice.
namespace marvot {

// Takes the source one row at a time, top to bottom, so a decoder never holds the
// whole source; the rows go into a target no larger than the source on either side.
class Shrinker {
 public:
  // target: 8-bit RGB without alpha, width ≤ sourceWidth and height ≤ sourceHeight.
  Shrinker(int sourceWidth, int sourceHeight, GdkPixbuf* target);
  // The next source row: sourceWidth RGB triples.
  void addRow(const unsigned char* row);

 private:
  struct Share {
    int row;         // the first target row this source row falls into
    uint16_t first;  // its weight there, in units of kOne
    uint16_t next;   // its weight in the row after, 0 when it lies in one row only
  };
  void finishRow(int row);

  int sourceRow_ = 0;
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

  ShrinkerThread(int sourceWidth, int sourceHeight, GdkPixbuf* target);
  ~ShrinkerThread() { finish(); }
  ShrinkerThread(const ShrinkerThread&) = delete;
  ShrinkerThread& operator=(const ShrinkerThread&) = delete;

  // Room for the next band, kBandRows rows of sourceWidth RGB triples each; waits while
  // every band is in flight.
  unsigned char* nextBand();
  // Hands over the band nextBand gave, holding rows rows.
  void submit(int rows);
  // Waits until every row handed over is in the target.
  void finish();

 private:
  static constexpr int kBands = 4;
  void work();

  Shrinker shrinker_;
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
