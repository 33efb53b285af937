#include "service/core/shrink.h"

#include <algorithm>

namespace marvot {
namespace {

// Weights are fractions of kOne; a row sum keeps 8 fraction bits, so a sum of
// weight × value stays below 2^30.
constexpr uint32_t kOne = 1 << 14;

// The weight of source cell i in target cell t, with source cells of size `into` and
// target cells of size `from` (so that both are whole numbers). Weights are differences
// of rounded positions inside the target cell, so those of one target cell add up to
// exactly kOne, however many there are: rounding never tints a picture.
uint16_t weight(int64_t i, int64_t into, int64_t t, int64_t from) {
  const int64_t low = std::max(i * into, t * from) - t * from;
  const int64_t high = std::min((i + 1) * into, (t + 1) * from) - t * from;
  if (high <= low) return 0;
  auto rounded = [from](int64_t position) { return (position * kOne + from / 2) / from; };
  return static_cast<uint16_t>(rounded(high) - rounded(low));
}

}  // namespace

Shrinker::Shrinker(int sourceWidth, int sourceHeight, GdkPixbuf* target, int firstRow, int end)
    : sourceRow_(firstRow), end_(end < 0 ? sourceHeight : end), target_(target) {
  const int width = gdk_pixbuf_get_width(target), height = gdk_pixbuf_get_height(target);
  start_.resize(width);
  for (int x = 0; x < width; ++x) {
    // Target column x covers source columns [x·w/W, (x+1)·w/W).
    const int first = static_cast<int>(int64_t{x} * sourceWidth / width);
    const int last = static_cast<int>((int64_t{x + 1} * sourceWidth - 1) / width);
    taps_ = std::max(taps_, last - first + 1);
  }
  weights_.assign(static_cast<size_t>(width) * taps_, 0);
  for (int x = 0; x < width; ++x) {
    // The last columns start early enough that all taps lie inside the row.
    const int first =
        std::min(static_cast<int>(int64_t{x} * sourceWidth / width), sourceWidth - taps_);
    start_[x] = first;
    for (int k = 0; k < taps_; ++k)
      weights_[static_cast<size_t>(x) * taps_ + k] = weight(first + k, width, x, sourceWidth);
  }
  shares_.resize(sourceHeight);
  for (int j = 0; j < sourceHeight; ++j) {
    Share& share = shares_[j];
    share.row = static_cast<int>(int64_t{j} * height / sourceHeight);
    share.first = weight(j, height, share.row, sourceHeight);
    share.next = share.row + 1 < height ? weight(j, height, share.row + 1, sourceHeight) : 0;
  }
  current_.resize(static_cast<size_t>(sourceWidth) * 3);
  following_.resize(current_.size());
  narrowed_.resize(current_.size());
  if (firstRow > 0 && firstRow < sourceHeight) seamRow_ = shares_[firstRow].row;
}

namespace {

// Every target column reads taps source columns, the unused ones at weight 0, so the
// loop has a fixed shape the compiler unrolls. The values are 8.8 fixed point.
template <int taps>
void narrow(const uint16_t* row, const int* start, const uint16_t* weights, size_t width,
            guchar* out) {
  for (size_t x = 0; x < width; ++x, weights += taps, out += 3) {
    const uint16_t* p = row + static_cast<size_t>(start[x]) * 3;
    uint32_t r = 0, g = 0, b = 0;
    for (int k = 0; k < taps; ++k) {
      r += uint32_t{weights[k]} * p[3 * k];
      g += uint32_t{weights[k]} * p[3 * k + 1];
      b += uint32_t{weights[k]} * p[3 * k + 2];
    }
    out[0] = static_cast<guchar>((r + (1u << 21)) >> 22);
    out[1] = static_cast<guchar>((g + (1u << 21)) >> 22);
    out[2] = static_cast<guchar>((b + (1u << 21)) >> 22);
  }
}

void narrowAny(const uint16_t* row, const int* start, const uint16_t* weights, size_t width,
               int taps, guchar* out) {
  for (size_t x = 0; x < width; ++x, weights += taps, out += 3) {
    const uint16_t* p = row + static_cast<size_t>(start[x]) * 3;
    uint32_t r = 0, g = 0, b = 0;
    for (int k = 0; k < taps; ++k, p += 3) {
      r += uint32_t{weights[k]} * p[0];
      g += uint32_t{weights[k]} * p[1];
      b += uint32_t{weights[k]} * p[2];
    }
    out[0] = static_cast<guchar>((r + (1u << 21)) >> 22);
    out[1] = static_cast<guchar>((g + (1u << 21)) >> 22);
    out[2] = static_cast<guchar>((b + (1u << 21)) >> 22);
  }
}

// The first row of a sum starts it, so no row is ever cleared.
void accumulate(std::vector<uint32_t>& sums, bool& started, uint16_t weight,
                const unsigned char* values) {
  uint32_t* sum = sums.data();
  const size_t count = sums.size();
  if (started) {
    for (size_t i = 0; i < count; ++i) sum[i] += uint32_t{weight} * values[i];
  } else {
    for (size_t i = 0; i < count; ++i) sum[i] = uint32_t{weight} * values[i];
    started = true;
  }
}

}  // namespace

// Rows are averaged first, while they are bytes, so the costlier pass across runs only
// over the target's rows.
void Shrinker::narrowInto(const uint32_t* sum, uint16_t* narrowed, int row) const {
  // Not current_'s size: finishSeam runs while the band's own thread swaps current_.
  const size_t count = narrowed_.size();
  for (size_t i = 0; i < count; ++i) narrowed[i] = static_cast<uint16_t>((sum[i] + 32) >> 6);
  guchar* out =
      gdk_pixbuf_get_pixels(target_) + static_cast<size_t>(row) * gdk_pixbuf_get_rowstride(target_);
  const size_t width = start_.size();
  switch (taps_) {
    case 1:
      narrow<1>(narrowed, start_.data(), weights_.data(), width, out);
      break;
    case 2:
      narrow<2>(narrowed, start_.data(), weights_.data(), width, out);
      break;
    case 3:
      narrow<3>(narrowed, start_.data(), weights_.data(), width, out);
      break;
    case 4:
      narrow<4>(narrowed, start_.data(), weights_.data(), width, out);
      break;
    default:
      narrowAny(narrowed, start_.data(), weights_.data(), width, taps_, out);
  }
}

void Shrinker::finishRow(int row) {
  if (row == seamRow_) {
    seam_ = current_;
    seamKept_ = true;
  } else {
    narrowInto(current_.data(), narrowed_.data(), row);
    rowsDone_ = row + 1;
  }
  current_.swap(following_);
  currentStarted_ = followingStarted_;
  followingStarted_ = false;
}

void Shrinker::finishSeam(const Shrinker& above) {
  std::vector<uint32_t> sums = seam_;
  // The band above ends with its share of the seam row begun, unless the seam row begins
  // exactly where this band does.
  if (above.currentStarted_)
    for (size_t i = 0; i < sums.size(); ++i) sums[i] += above.current_[i];
  std::vector<uint16_t> narrowed(sums.size());
  narrowInto(sums.data(), narrowed.data(), seamRow_);
}

void Shrinker::addRow(const unsigned char* row) {
  if (sourceRow_ >= end_) return;
  const Share share = shares_[sourceRow_++];
  accumulate(current_, currentStarted_, share.first, row);
  if (share.next) accumulate(following_, followingStarted_, share.next, row);
  const bool last = sourceRow_ == static_cast<int>(shares_.size());
  if (last || shares_[sourceRow_].row != share.row) finishRow(share.row);
}

ShrinkerThread::ShrinkerThread(int sourceWidth, int sourceHeight, GdkPixbuf* target, int first,
                               int end)
    : shrinker_(sourceWidth, sourceHeight, target, first, end),
      rowBytes_(static_cast<size_t>(sourceWidth) * 3),
      bands_(rowBytes_ * kBandRows * kBands),
      worker_([this] { work(); }) {}

void ShrinkerThread::listen(std::function<void()> shrunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  shrunk_ = std::move(shrunk);
}

unsigned char* ShrinkerThread::nextBand() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return inFlight_ < kBands; });
  return &bands_[static_cast<size_t>(head_) * kBandRows * rowBytes_];
}

void ShrinkerThread::submit(int rows) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[head_] = rows;
    head_ = (head_ + 1) % kBands;
    ++inFlight_;
  }
  changed_.notify_all();
}

void ShrinkerThread::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ShrinkerThread::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return inFlight_ > 0 || done_; });
    if (inFlight_ == 0) return;
    const unsigned char* band = &bands_[static_cast<size_t>(tail_) * kBandRows * rowBytes_];
    const int rows = rows_[tail_];
    lock.unlock();
    for (int row = 0; row < rows; ++row) shrinker_.addRow(band + row * rowBytes_);
    lock.lock();
    tail_ = (tail_ + 1) % kBands;
    --inFlight_;
    changed_.notify_all();
    // After the band is given back, so the decoder need not wait for whoever listens.
    if (shrunk_) {
      lock.unlock();
      shrunk_();
      lock.lock();
    }
  }
}

PixbufPtr shrinkImage(const GdkPixbuf* image, int width, int height) {
  const int sourceWidth = gdk_pixbuf_get_width(image);
  const int sourceHeight = gdk_pixbuf_get_height(image);
  PixbufPtr target(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!target) return nullptr;
  Shrinker shrinker(sourceWidth, sourceHeight, target.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  for (int y = 0; y < sourceHeight; ++y) shrinker.addRow(pixels + static_cast<size_t>(y) * stride);
  return target;
}

}  // namespace marvot
