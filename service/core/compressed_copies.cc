/*
 * Packs a picture's rows into LZ4 bands, unpacks them again, and keeps such copies within a budget
 * of bytes. Both directions hand out bands through one shared counter, and a band touches only its
 * own rows and its own buffer, so the threads need no lock. The store stamps a copy from a growing
 * clock when it is kept or found, and trimming goes by those stamps. The store takes no lock of
 * its own, so calls that change it must not overlap with others.
 */
#include "service/core/compressed_copies.h"

#include <lz4.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "service/core/shown_budget.h"

namespace marvot {
namespace {

// About a megabyte a band: small enough that a 3840 x 2160 picture splits into some
// thirty bands for the threads to share, large enough that LZ4 finds its matches.
constexpr size_t kBandBytes = 1 << 20;
constexpr int kMostRestoreThreads = 8;

// Runs job(0) ... job(count - 1), each once, on up to threads threads, this one among them.
void inParallel(int count, int threads, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  // A thread takes the next index whenever it is free, so one that gets quick bands does more of
  // them.
  auto worker = [&] {
    for (int index = next++; index < count; index = next++) job(index);
  };
  // The caller works too, hence one helper fewer: 32 bands on 8 threads start 7 helpers, and a
  // single band starts none.
  const int helpers = std::max(0, std::min(threads, count) - 1);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(helpers));
  for (int i = 0; i < helpers; ++i) pool.emplace_back(worker);
  worker();
  // The helpers use next and job by reference, so they must end before this returns.
  for (std::thread& thread : pool) thread.join();
}

int rowsOfBand(const CompressedPicture& copy, int band) {
  return std::min(copy.bandRows, copy.height - band * copy.bandRows);
}

}  // namespace

size_t copyBudgetFor(size_t budgetBytes) { return budgetBytes; }

int restoreThreads() {
  cpu_set_t usable;
  // Counts the processors this process may run on, which can be fewer than the machine has; when
  // the call fails, one thread is used.
  const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  return std::clamp(processors, 1, kMostRestoreThreads);
}

size_t CompressedPicture::bytes() const {
  size_t total = sizeof *this;
  for (const std::vector<char>& band : bands) total += band.size();
  return total;
}

bool compressPicture(const unsigned char* pixels, size_t stride, int width, int height,
                     size_t rowBytes, int threads, CompressedPicture& copy) {
  // Refused here, copy keeps what it held before; a failure further down leaves it partly filled,
  // so it is of use only when the result is true.
  if (width <= 0 || height <= 0 || rowBytes == 0 || rowBytes > kBandBytes * 64) return false;
  copy = CompressedPicture();
  copy.width = width;
  copy.height = height;
  copy.rowBytes = rowBytes;
  // With 3840 pixels of 4 bytes a row is 15360 bytes and a band gets 68 rows, so 2160 rows make 32
  // bands, the last of 52. A row longer than kBandBytes still gets a band, alone.
  copy.bandRows = static_cast<int>(std::max<size_t>(1, kBandBytes / rowBytes));
  const int count = (height + copy.bandRows - 1) / copy.bandRows;
  copy.bands.resize(static_cast<size_t>(count));
  std::atomic<bool> failed{false};
  inParallel(count, threads, [&](int band) {
    const int rows = rowsOfBand(copy, band);
    // A band's rows packed next to each other, so LZ4 sees one run of bytes.
    std::vector<char> plain(rowBytes * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
      std::copy_n(pixels + static_cast<size_t>(band * copy.bandRows + r) * stride, rowBytes,
                  plain.data() + static_cast<size_t>(r) * rowBytes);
    if (plain.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
      failed = true;
      return;
    }
    std::vector<char>& packed = copy.bands[static_cast<size_t>(band)];
    // Bytes that do not compress come out slightly longer than they went in; this bound leaves
    // room for that worst case.
    packed.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
    const int size =
        LZ4_compress_default(plain.data(), packed.data(), static_cast<int>(plain.size()),
                             static_cast<int>(packed.size()));
    if (size <= 0) failed = true;
    packed.resize(static_cast<size_t>(std::max(size, 0)));
    // bytes() counts the size of a band and not its capacity, so spare room left here would escape
    // the budget.
    packed.shrink_to_fit();
  });
  return !failed;
}

bool decompressPicture(const CompressedPicture& copy, unsigned char* pixels, size_t stride,
                       int threads) {
  // A default copy has bandRows 0 and must be turned away before the division. The band count has
  // to match the height, or rowsOfBand would give wrong row counts and rows would be written
  // outside the picture.
  if (copy.bandRows <= 0 ||
      copy.bands.size() != static_cast<size_t>((copy.height + copy.bandRows - 1) / copy.bandRows))
    return false;
  std::atomic<bool> failed{false};
  inParallel(static_cast<int>(copy.bands.size()), threads, [&](int band) {
    const int rows = rowsOfBand(copy, band);
    const size_t length = copy.rowBytes * static_cast<size_t>(rows);
    const std::vector<char>& packed = copy.bands[static_cast<size_t>(band)];
    unsigned char* first = pixels + static_cast<size_t>(band * copy.bandRows) * stride;
    // Rows that lie next to each other unpack in place; others through a band of their own.
    std::vector<char> spare;
    char* out = reinterpret_cast<char*>(first);
    if (stride != copy.rowBytes) {
      spare.resize(length);
      out = spare.data();
    }
    // Never writes more than length bytes and gives a negative result for malformed input. A
    // shorter result fails as well, since rows would be missing. Other bands may already be in
    // pixels by then.
    const int got = LZ4_decompress_safe(packed.data(), out, static_cast<int>(packed.size()),
                                        static_cast<int>(length));
    if (got < 0 || static_cast<size_t>(got) != length) {
      failed = true;
      return;
    }
    if (stride != copy.rowBytes)
      for (int r = 0; r < rows; ++r)
        std::copy_n(spare.data() + static_cast<size_t>(r) * copy.rowBytes, copy.rowBytes,
                    first + static_cast<size_t>(r) * stride);
  });
  return !failed;
}

// A key has at most one entry, because keep() forgets the old one before it adds another.
int CompressedCopies::indexOf(const CacheKey& key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return static_cast<int>(i);
  return -1;
}

void CompressedCopies::trim() {
  std::vector<BudgetEntry> budget;
  for (const Entry& entry : entries_)
    // As a picture never shown is to the rule: the first to go.
    budget.push_back({entry.copy->bytes(), entry.spare ? 0 : entry.lastUsed, false});
  // The result is used as indexes into entries_, which works because budget was filled in the same
  // order. Real stamps start at 1, so the 0 given for a spare copy is below them all.
  std::vector<size_t> gone = overBudget(budget, budget_, std::numeric_limits<size_t>::max());
  // Erased from the back, so the indexes still to go stay valid.
  std::sort(gone.rbegin(), gone.rend());
  for (size_t index : gone) entries_.erase(entries_.begin() + static_cast<long>(index));
}

void CompressedCopies::keep(const CacheKey& key, CompressedPicture copy) {
  // The old copy goes even when the new one is too large to keep, so the key cannot lead to
  // outdated pixels. The new entry starts out not spare.
  forget(key);
  if (copy.bytes() > budget_) return;
  entries_.push_back({key, std::make_shared<const CompressedPicture>(std::move(copy)), ++clock_});
  trim();
}

std::shared_ptr<const CompressedPicture> CompressedCopies::find(const CacheKey& key) {
  const int index = indexOf(key);
  if (index < 0) return nullptr;
  // On a spare copy the new stamp counts for trimming only once the mark is cleared.
  entries_[index].lastUsed = ++clock_;
  return entries_[index].copy;
}

void CompressedCopies::forget(const CacheKey& key) {
  const int index = indexOf(key);
  if (index >= 0) entries_.erase(entries_.begin() + index);
}

// The stamp is left alone, so a copy that stops being spare returns to its earlier place in the
// order of use.
void CompressedCopies::markSpare(const CacheKey& key, bool spare) {
  const int index = indexOf(key);
  if (index >= 0) entries_[index].spare = spare;
}

size_t CompressedCopies::spareCount() const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                           [](const Entry& entry) { return entry.spare; }));
}

// An empty list gives up every copy.
void CompressedCopies::keepOnly(const std::vector<CacheKey>& keep) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& entry) {
                                  return std::find(keep.begin(), keep.end(), entry.key) ==
                                         keep.end();
                                }),
                 entries_.end());
}

void CompressedCopies::setBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  trim();
}

size_t CompressedCopies::bytes() const {
  size_t total = 0;
  for (const Entry& entry : entries_) total += entry.copy->bytes();
  return total;
}

}  // namespace marvot
