#include "service/x11/wallpaper_store.h"

#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "service/core/ahead_decoders.h"
#include "service/core/keep_aside.h"
#include "service/x11/pixmap_copy.h"

namespace marvot {
namespace {

// Rendering ahead yields to everything the user is waiting for.
constexpr int kAheadNice = 10;
// Pictures pushed out that may wait for a quiet moment to be copied out: beyond these the
// oldest is copied out at once, so a stream of switches never holds more than these over
// the budget in the server.
constexpr size_t kMostLeaving = 2;
// Two slots: the one on the root is never rewritten, so a miss right after a miss needs
// the other.
constexpr size_t kSlots = 2;
// Slots only where the budget holds this many screen-sized pictures: they then take half
// of it at most, and the rest still holds the nearest desktops.
constexpr size_t kSlotsNeedPictures = 4;

}  // namespace

WallpaperStore::WallpaperStore(Display* display, size_t budgetBytes)
    : display_(display),
      displayName_(DisplayString(display)),
      budget_(budgetBytes),
      cache_(budgetBytes),
      copies_(copyBudgetFor(budgetBytes)) {
  // The extension library sets up its table of shared-memory connections on first use,
  // without a lock: done here, before two threads can upload at once.
  XShmQueryExtension(display_);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readyRead_.reset(fds[0]);
    readyWrite_.reset(fds[1]);
  }
  worker_ = std::thread([this] { work(); });
}

WallpaperStore::~WallpaperStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  if (packer_.joinable()) packer_.join();
  for (const Done& done : finished_)
    if (done.ok) releaseHeld(display_, done.held);
  for (const PixmapCache::PushedOut& leaving : leaving_) releaseHeld(display_, leaving.held);
  release(cache_.clear(true));
  // The slot on the root stays, as any picture there does, for the next setter to free.
  for (const RestoreSlot& slot : slots_)
    if (slot.held.pixmap != published_) releaseHeld(display_, slot.held);
  XSync(display_, False);
}

WallpaperStore::Done WallpaperStore::renderPicture(const Picture& picture, int decoders,
                                                   PixbufPtr* rendered) {
  Done done;
  done.key = picture.key;
  std::string error;
  done.ok = holdWallpaper(
      displayName_, picture.width, picture.height,
      [&](const WallpaperRows& rows) {
        PixbufPtr wallpaper = picture.render(rows, decoders, done.messages);
        if (wallpaper && rendered) rendered->reset(GDK_PIXBUF(g_object_ref(wallpaper.get())));
        return wallpaper;
      },
      done.held, error);
  if (!error.empty()) done.messages.push_back(error);
  return done;
}

WallpaperStore::Done WallpaperStore::restorePicture(const CacheKey& key,
                                                    const CompressedPicture& copy, int threads,
                                                    bool ahead) {
  Done done;
  done.key = key;
  std::string error;
  done.ok = holdCopy(displayName_, copy, threads, ahead ? Restore::kAhead : Restore::kAtOnce,
                     done.held, error);
  if (!error.empty()) done.messages.push_back(error);
  return done;
}

void WallpaperStore::work() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kAheadNice);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (haveJob_ && !started_); });
    if (stopping_) return;
    started_ = true;
    const Picture picture = job_;
    const std::shared_ptr<const CompressedPicture> copy = jobCopy_;
    lock.unlock();
    // Ahead of need on the processors idle now, at this thread's lower priority: nobody
    // waits, but the sooner the neighbours are ready the fewer switches miss.
    Done done = copy ? restorePicture(picture.key, *copy, aheadDecoders(), true)
                     : renderPicture(picture, aheadDecoders());
    lock.lock();
    finished_.push_back(std::move(done));
    haveJob_ = started_ = false;
    changed_.notify_all();
    const char byte = 1;
    if (write(readyWrite_.get(), &byte, 1) < 0) {
      // The pipe is full of wake-ups already; one is enough.
    }
  }
}

// The pictures to free now: those the budget pushed out among pictures wait in leaving_
// to be copied out first.
std::vector<HeldPixmap> WallpaperStore::deferPushedOut(const std::vector<HeldPixmap>& pictures) {
  std::vector<HeldPixmap> now = pictures;
  for (PixmapCache::PushedOut& pushed : cache_.takePushedOut()) {
    const auto found = std::find_if(now.begin(), now.end(), [&](const HeldPixmap& h) {
      return h.pixmap == pushed.held.pixmap && h.serial == pushed.held.serial;
    });
    if (found == now.end()) continue;
    // A spare copy is the picture's only one again: nothing to copy out.
    copies_.markSpare(pushed.key, false);
    if (copies_.holds(pushed.key) || copies_.budget() == 0) continue;
    now.erase(found);
    leaving_.push_back(std::move(pushed));
  }
  while (leaving_.size() > kMostLeaving) settle();
  return now;
}

void WallpaperStore::settle(const std::function<bool()>& putOff) {
  if (packing_) {
    if (!putOff) takePacked(true);
    return;
  }
  if (leaving_.empty()) {
    if (wantsSlot()) addSlot();
    return;
  }
  if (putOff && putOff()) return;
  const PixmapCache::PushedOut pushed = leaving_.front();
  if (!stillHeld(display_, pushed.held)) {
    leaving_.erase(leaving_.begin());
    return;
  }
  if (!copies_.holds(pushed.key) && startCopyOut(pushed)) return;
  leaving_.erase(leaving_.begin());
  releaseHeld(display_, pushed.held);
  pruneNotes();
}

bool WallpaperStore::startCopyOut(const PixmapCache::PushedOut& pushed) {
  const int width = pushed.held.width, height = pushed.held.height;
  if (width <= 0 || height <= 0) return false;
  if (!copyBuffer_ || copyBuffer_->image()->width != width ||
      copyBuffer_->image()->height != height) {
    copyBuffer_.reset();
    copyBuffer_ = std::make_unique<SharedImage>(display_, width, height);
    // Written once, so that reading into it faults no page in this process again.
    if (copyBuffer_->attached()) std::memset(copyBuffer_->image()->data, 0, copyBuffer_->bytes());
  }
  if (!readHeld(display_, pushed.held, *copyBuffer_)) return false;
  packing_ = pushed;
  packer_ = std::thread([this, width, height] {
    // Below a switch's restore and decoding, on as many threads as a restore: nobody waits.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kAheadNice);
    CompressedPicture copy;
    const bool ok = packRead(*copyBuffer_, width, height, restoreThreads(), copy);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packedCopy_ = std::move(copy);
      packedOk_ = ok;
      packed_ = true;
    }
    const char byte = 1;
    if (write(readyWrite_.get(), &byte, 1) < 0) {
      // The pipe is full of wake-ups already; one is enough.
    }
  });
  return true;
}

void WallpaperStore::takePacked(bool wait) {
  if (!packing_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!packed_ && !wait) return;
  }
  packer_.join();
  CompressedPicture copy;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = std::move(packedCopy_);
    ok = packedOk_;
    packed_ = false;
  }
  const PixmapCache::PushedOut done = *packing_;
  packing_.reset();
  const auto found = std::find_if(leaving_.begin(), leaving_.end(), [&](const auto& p) {
    return p.held.pixmap == done.held.pixmap && p.held.serial == done.held.serial;
  });
  // Taken back meanwhile: the copy is a spare. Dropped by the plan meanwhile: not wanted.
  const bool heldAgain = found == leaving_.end() && cache_.find(done.key);
  if (ok && (found != leaving_.end() || heldAgain)) {
    copies_.keep(done.key, std::move(copy));
    if (heldAgain) copies_.markSpare(done.key, true);
  }
  if (found != leaving_.end()) {
    leaving_.erase(found);
    releaseHeld(display_, done.held);
  }
  pruneNotes();
}

// A picture pushed out and not freed yet is taken back as it is.
bool WallpaperStore::reclaim(const CacheKey& key, std::vector<std::string>& messages) {
  const auto found = std::find_if(leaving_.begin(), leaving_.end(),
                                  [&](const PixmapCache::PushedOut& p) { return p.key == key; });
  if (found == leaving_.end()) return false;
  const HeldPixmap held = found->held;
  leaving_.erase(found);
  if (!stillHeld(display_, held)) return false;
  release(cache_.insert(key, held));
  return publish(key, messages);
}

void WallpaperStore::release(const std::vector<HeldPixmap>& pictures) {
  std::vector<HeldPixmap> held;
  for (const HeldPixmap& picture : pictures) {
    // A slot stays for the next restore; its picture still has its copy.
    if (RestoreSlot* slot = slotOf(picture.pixmap))
      slot->filled = false;
    else
      held.push_back(picture);
  }
  for (const HeldPixmap& picture : deferPushedOut(held)) releaseHeld(display_, picture);
  if (!pictures.empty()) pruneNotes();
}

RestoreSlot* WallpaperStore::slotOf(Pixmap pixmap) {
  for (RestoreSlot& slot : slots_)
    if (slot.held.pixmap == pixmap) return &slot;
  return nullptr;
}

std::vector<Pixmap> WallpaperStore::slotPixmaps() const {
  std::vector<const RestoreSlot*> order;
  for (const RestoreSlot& slot : slots_) order.push_back(&slot);
  std::sort(order.begin(), order.end(),
            [](const RestoreSlot* a, const RestoreSlot* b) { return a->filledAt > b->filledAt; });
  std::vector<Pixmap> pixmaps;
  for (const RestoreSlot* slot : order) pixmaps.push_back(slot->held.pixmap);
  return pixmaps;
}

size_t WallpaperStore::slotBytes() const {
  size_t bytes = 0;
  for (const RestoreSlot& slot : slots_) bytes += slot.held.bytes;
  return bytes;
}

void WallpaperStore::applyBudget() {
  const size_t slots = slotBytes();
  release(cache_.setBudget(budget_ > slots ? budget_ - slots : 0));
  // The pictures in the slots keep their copies beside those of the pictures pushed out,
  // which then still have the room they had without slots.
  copies_.setBudget(copyBudgetFor(budget_) == 0 ? 0 : copyBudgetFor(budget_) + slots);
}

bool WallpaperStore::wantsSlot() const {
  if (slotsRefused_ || slots_.size() >= kSlots || copies_.size() == 0) return false;
  const CacheKey* key = cache_.shownKey();
  const HeldPixmap* shown = key ? cache_.find(*key) : nullptr;
  if (!shown) return false;
  const size_t bytes = static_cast<size_t>(shown->width) * static_cast<size_t>(shown->height) *
                       bytesPerPixel(display_);
  return bytes > 0 && budget_ / kSlotsNeedPictures >= bytes;
}

void WallpaperStore::addSlot() {
  const HeldPixmap shown = *cache_.find(*cache_.shownKey());
  retireSlots(shown.width, shown.height);
  RestoreSlot slot;
  std::string error;
  if (!makeRestoreSlot(displayName_, shown.width, shown.height, slot, error)) {
    // Restores go into pixmaps of their own, as without slots.
    slotsRefused_ = true;
    return;
  }
  slots_.push_back(std::move(slot));
  applyBudget();
}

void WallpaperStore::dropSlot(Pixmap pixmap, bool free) {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].held.pixmap == pixmap) {
      cache_.forget(pixmap);
      if (free) releaseHeld(display_, slots_[i].held);
      slots_.erase(slots_.begin() + static_cast<long>(i));
      return;
    }
}

void WallpaperStore::retireSlots(int width, int height) {
  const size_t pictureBytes =
      static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel(display_);
  const bool fits = budget_ / kSlotsNeedPictures >= pictureBytes;
  std::vector<Pixmap> retired;
  for (const RestoreSlot& slot : slots_)
    if (slot.held.pixmap != published_ &&
        (!fits || slot.held.width != width || slot.held.height != height))
      retired.push_back(slot.held.pixmap);
  for (Pixmap pixmap : retired) dropSlot(pixmap, true);
}

// The slot filled longest ago that is not on the root, for a picture of copy's rows.
RestoreSlot* WallpaperStore::slotFor(const CompressedPicture& copy) {
  RestoreSlot* best = nullptr;
  for (RestoreSlot& slot : slots_)
    if (slot.held.pixmap != published_ && fitsSlot(slot, copy) &&
        (!best || slot.filledAt < best->filledAt))
      best = &slot;
  if (best && !stillHeld(display_, best->held)) {
    // Freed by another setter.
    dropSlot(best->held.pixmap, false);
    return nullptr;
  }
  return best;
}

bool WallpaperStore::restoreIntoSlot(const CacheKey& key, const CompressedPicture& copy,
                                     std::vector<std::string>& messages) {
  RestoreSlot* slot = slotFor(copy);
  if (!slot) return false;
  // Its picture leaves the server; its copy stays.
  cache_.forget(slot->held.pixmap);
  if (!fillSlot(*slot, copy, restoreThreads())) return false;
  slot->filled = true;
  slot->key = key;
  slot->filledAt = ++slotClock_;
  HeldPixmap held = slot->held;
  // Counted in the slots' share of the budget, not again in the cache's.
  held.bytes = 0;
  release(cache_.insert(key, held));
  return publish(key, messages);
}

void WallpaperStore::pruneNotes() {
  notes_.erase(std::remove_if(notes_.begin(), notes_.end(),
                              [this](const Note& note) {
                                return !cache_.find(note.key) && !copies_.holds(note.key) &&
                                       std::none_of(leaving_.begin(), leaving_.end(),
                                                    [&](const PixmapCache::PushedOut& p) {
                                                      return p.key == note.key;
                                                    });
                              }),
               notes_.end());
}

void WallpaperStore::take(Done done) {
  if (!done.ok) {
    // Not tried again ahead until the plan changes; a switch to it tries at once.
    plan_.erase(std::remove_if(plan_.begin(), plan_.end(),
                               [&](const Picture& p) { return p.key == done.key; }),
                plan_.end());
    return;
  }
  const std::vector<HeldPixmap> surplus = cache_.insert(done.key, done.held);
  // In the server again: its copy is spare, given up first when room is short.
  if (surplus.empty()) copies_.markSpare(done.key, true);
  release(surplus);
  // A picture restored from its copy still has the note of its rendering.
  const bool noted = std::any_of(notes_.begin(), notes_.end(),
                                 [&](const Note& note) { return note.key == done.key; });
  if (!noted && (surplus.empty() || surplus[0].pixmap != done.held.pixmap))
    notes_.push_back({done.key, std::move(done.messages)});
}

bool WallpaperStore::makeRoomFor(size_t bytes, size_t protectedCount) {
  std::vector<CacheKey> keep;
  for (size_t i = 0; i < protectedCount && i < plan_.size(); ++i) keep.push_back(plan_[i].key);
  release(cache_.makeRoomFor(bytes, keep));
  return cache_.hasRoomFor(bytes);
}

void WallpaperStore::feed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (haveJob_ || stopping_) return;
  }
  for (size_t i = 0; i < plan_.size(); ++i) {
    const Picture& picture = plan_[i];
    if (cache_.find(picture.key)) continue;
    // Ahead of need a picture fills free room; only the few wanted most push out pictures
    // shown longer ago, so that cycling through more desktops than the budget holds still
    // finds the next one ready.
    if (!cache_.hasRoomFor(picture.bytes) && !(i < kept_ && makeRoomFor(picture.bytes, kept_)))
      return;
    // A copy of the picture is restored rather than the photo decoded again.
    std::shared_ptr<const CompressedPicture> copy = copies_.find(picture.key);
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = picture;
    jobCopy_ = std::move(copy);
    haveJob_ = true;
    changed_.notify_all();
    return;
  }
}

void WallpaperStore::takeFinished() {
  char bytes[64];
  while (read(readyRead_.get(), bytes, sizeof bytes) > 0) {
  }
  std::deque<Done> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  for (Done& done : finished) take(std::move(done));
}

void WallpaperStore::collect() {
  takeFinished();
  takePacked(false);
  // A picture rendered ahead may come back after others were rendered on demand, when it
  // no longer fits.
  release(cache_.trim());
  feed();
}

// A picture the render thread has not started is taken back, to be rendered on the
// watcher's own thread at full priority; one it is at is waited for.
void WallpaperStore::awaitOrCancel(const CacheKey& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!haveJob_ || !(job_.key == key)) return;
  if (!started_) {
    haveJob_ = false;
    jobCopy_.reset();
    return;
  }
  changed_.wait(lock, [&] { return !haveJob_ || !(job_.key == key); });
}

bool WallpaperStore::publish(const CacheKey& key, std::vector<std::string>& messages) {
  const HeldPixmap* found = cache_.find(key);
  if (!found) return false;
  const HeldPixmap held = *found;
  if (!publishHeld(display_, held,
                   [this](Pixmap p) { return cache_.holds(p) || slotOf(p) != nullptr; })) {
    // Freed by another setter, unnoticed so far.
    cache_.forget(held.pixmap);
    dropSlot(held.pixmap, false);
    pruneNotes();
    return false;
  }
  published_ = held.pixmap;
  for (const Note& note : notes_)
    if (note.key == key)
      messages.insert(messages.end(), note.messages.begin(), note.messages.end());
  release(cache_.markShown(key));
  return true;
}

bool WallpaperStore::renderNow(const Picture& picture, std::vector<std::string>& messages) {
  // Room first, so that the budget holds with the new picture in it; the one on the root
  // stays until the new one replaces it.
  release(cache_.makeRoomFor(picture.bytes, {}));
  ShownWallpaper shown;
  Done done = renderPicture(picture, urgentDecoders(), &shown.wallpaper);
  if (!done.ok) {
    messages.insert(messages.end(), done.messages.begin(), done.messages.end());
    return false;
  }
  shown.picture = picture;
  shown.messages = done.messages;
  take(std::move(done));
  const bool published = publish(picture.key, messages);
  // On disk once it is on the root, for the next login's first show.
  if (published) keeper_.keep(std::move(shown));
  return published;
}

// Restored past the budget, which the show then keeps by pushing out the picture shown
// longest ago: room made first would copy that one out while the user waits.
bool WallpaperStore::restoreNow(const Picture& picture, std::vector<std::string>& messages) {
  const std::shared_ptr<const CompressedPicture> copy = copies_.find(picture.key);
  if (!copy || copy->width != picture.width || copy->height != picture.height) return false;
  if (restoreIntoSlot(picture.key, *copy, messages)) return true;
  Done done = restorePicture(picture.key, *copy, restoreThreads(), false);
  if (!done.ok) {
    // Rendered from its photo instead, and not tried again.
    copies_.forget(picture.key);
    return false;
  }
  take(std::move(done));
  return publish(picture.key, messages);
}

bool WallpaperStore::show(const Picture& picture, std::vector<std::string>& messages) {
  if (publish(picture.key, messages)) return true;
  awaitOrCancel(picture.key);
  // Not trimmed before it is shown: the picture awaited has never been shown yet, which
  // would make it the first to go.
  takeFinished();
  const bool shown = publish(picture.key, messages) || reclaim(picture.key, messages) ||
                     restoreNow(picture, messages) || renderNow(picture, messages);
  feed();
  return shown;
}

void WallpaperStore::plan(std::vector<Picture> pictures, size_t kept) {
  plan_ = std::move(pictures);
  kept_ = kept;
  std::vector<CacheKey> keys;
  for (const Picture& picture : plan_) keys.push_back(picture.key);
  release(cache_.keepOnly(keys));
  copies_.keepOnly(keys);
  // A picture no longer planned is not worth its copy.
  for (size_t i = leaving_.size(); i-- > 0;)
    if (std::find(keys.begin(), keys.end(), leaving_[i].key) == keys.end()) {
      releaseHeld(display_, leaving_[i].held);
      leaving_.erase(leaving_.begin() + static_cast<long>(i));
    }
  if (!plan_.empty()) retireSlots(plan_[0].width, plan_[0].height);
  applyBudget();
  pruneNotes();
  feed();
}

void WallpaperStore::setBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  if (!slots_.empty()) retireSlots(slots_[0].held.width, slots_[0].held.height);
  applyBudget();
  pruneNotes();
  feed();
}

void WallpaperStore::adoptShown(const CacheKey& key, const HeldPixmap& held) {
  release(cache_.insert(key, held));
  if (!cache_.find(key) || cache_.find(key)->pixmap != held.pixmap) return;
  published_ = held.pixmap;
  release(cache_.markShown(key));
}

void WallpaperStore::rootChanged(bool foreign) {
  const Pixmap shown = shownRootPixmap(display_);
  const CacheKey* shownKey = cache_.shownKey();
  // Ours only while its tag says so: a setter that freed our picture may have been given
  // the same id for its own by the time we look.
  if (!foreign && published_ != None && shown == published_ && shownKey &&
      stillHeld(display_, *cache_.find(*shownKey)))
    return;
  // Another setter's picture is on the root now. It may have freed ours, as setters do, or
  // drawn into it: either way ours is not shown again. One that the root still names is
  // the other setter's now, to be freed as setters agree; one it does not name is ours
  // to free.
  if (shownKey) {
    const HeldPixmap held = *cache_.find(*shownKey);
    if (stillHeld(display_, held) && shown != held.pixmap) releaseHeld(display_, held);
    cache_.forget(held.pixmap);
    dropSlot(held.pixmap, false);
  }
  cache_.markNoneShown();
  // An id of ours on the root that we did not put there was freed and given out again.
  if (shown != None && shown != published_ && cache_.holds(shown)) cache_.forget(shown);
  if (shown != None && shown != published_) dropSlot(shown, false);
  published_ = None;
  pruneNotes();
  feed();
}

}  // namespace marvot
