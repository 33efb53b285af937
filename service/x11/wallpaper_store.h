#pragma once

#include <X11/Xlib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "service/core/compressed_copies.h"
#include "service/core/image_file.h"
#include "service/core/keep_aside.h"
#include "service/core/picture.h"
#include "service/x11/held_pixmap.h"
#include "service/x11/pixmap_cache.h"
#include "service/x11/restore_slot.h"

// The watcher's rendered wallpapers: held in the X server so that a switch is a pixmap
// swap, rendered ahead by a thread of its own, each picture rendered once.
//
// The render thread has its own X connections (every held pixmap is made on one of its
// own anyway), so a render in progress never stands between the watcher's connection and
// its events: a switch is answered while the thread decodes. A switch to a picture not
// held yet renders it at once on the watcher's thread, or waits for the render thread
// when that is at the very picture already.
//
// A picture the budget pushes out of the server is first copied out, compressed, into the
// watcher's memory within a budget of its own; a switch back to it, or its render ahead,
// restores those pixels instead of decoding the photo again. A switch back unpacks it into
// one of two restore slots (restore_slot.h), shared-memory pixmaps made once, inside the
// budget, when the first copy is kept: never into the one on the root, so no pixmap the
// root properties name is rewritten. A picture in a slot keeps its copy, so the slot is
// reused without copying anything out.
namespace marvot {

class WallpaperStore {
 public:
  // display: the watcher's connection, used on the watcher's thread only.
  WallpaperStore(Display* display, size_t budgetBytes);
  // Stops the render thread and releases every held picture but the one on the root,
  // which stays for the next setter to free, as setters agree.
  ~WallpaperStore();
  WallpaperStore(const WallpaperStore&) = delete;
  WallpaperStore& operator=(const WallpaperStore&) = delete;

  // Shows picture on the root now and adds the messages of its rendering. False when it
  // cannot be shown at all.
  bool show(const Picture& picture, std::vector<std::string>& messages);
  // The pictures to have ready, the most wanted first, replacing the last plan; held
  // pictures the plan no longer names are released, but the one on the root. The first
  // kept of them may push out pictures shown longer ago to make room, so that they are
  // ready whatever else was shown; the rest only fill free room.
  void plan(std::vector<Picture> pictures, size_t kept = 0);
  void setBudget(size_t budgetBytes);
  // Readable when the render thread has finished a picture: then call collect().
  int readyFd() const { return readyRead_.get(); }
  // Takes in what the render thread finished, and a copy-out packed, and gives the render
  // thread the next planned picture.
  void collect();
  // Call when a root window wallpaper property changed: notices another setter's picture
  // and forgets ours that it freed. foreign: some of the change was not ours, so the
  // picture that was on the root may have been drawn into (setters may draw into the
  // pixmap the root names) and is never shown again.
  void rootChanged(bool foreign);
  // Takes held, which the root shows already, as the picture of key.
  void adoptShown(const CacheKey& key, const HeldPixmap& held);
  // True while pictures pushed out wait to be copied out and freed, or a restore slot is
  // still to be made: call settle() once the watcher has been idle a moment.
  bool unsettled() const { return !leaving_.empty() || wantsSlot(); }
  // Starts copying out the picture pushed out longest ago, or else makes a restore slot.
  // Reading a screen-sized picture out of the server keeps it busy a few milliseconds, so
  // this waits for a quiet moment rather than delaying the switch that pushed the picture
  // out, and not even that when putOff says an event came. The pixels are packed on a
  // thread of their own, which no switch waits for: the picture stays in the server, to
  // be taken back as it is, until collect() takes its copy in. Without putOff, a copy-out
  // being packed is waited for and taken in.
  void settle(const std::function<bool()>& putOff = {});
  // True while a copy-out is being packed.
  bool packing() const { return packing_.has_value(); }

  // How many pictures are held.
  size_t heldCount() const { return cache_.size(); }
  // How many pictures pushed out are kept as compressed copies, not counting the spare
  // copies of pictures the server holds again.
  size_t copyCount() const { return copies_.size() - copies_.spareCount(); }
  // How many restore slots there are.
  size_t slotCount() const { return slots_.size(); }
  // The slots' pixmaps, the one filled last first.
  std::vector<Pixmap> slotPixmaps() const;

 private:
  struct Done {
    CacheKey key;
    HeldPixmap held;
    bool ok = false;
    std::vector<std::string> messages;
  };
  struct Note {
    CacheKey key;
    std::vector<std::string> messages;
  };

  bool publish(const CacheKey& key, std::vector<std::string>& messages);
  bool renderNow(const Picture& picture, std::vector<std::string>& messages);
  void take(Done done);
  void takeFinished();
  void release(const std::vector<HeldPixmap>& pictures);
  void feed();
  void work();
  // rendered, when given, gets the wallpaper that was uploaded.
  Done renderPicture(const Picture& picture, int decoders, PixbufPtr* rendered = nullptr);
  // The picture of key back in the server from its copy, on threads threads; ahead: for
  // a picture nobody waits for yet.
  Done restorePicture(const CacheKey& key, const CompressedPicture& copy, int threads, bool ahead);
  bool restoreNow(const Picture& picture, std::vector<std::string>& messages);
  std::vector<HeldPixmap> deferPushedOut(const std::vector<HeldPixmap>& released);
  bool reclaim(const CacheKey& key, std::vector<std::string>& messages);
  void awaitOrCancel(const CacheKey& key);
  bool makeRoomFor(size_t bytes, size_t protectedCount);
  // Reads pushed's pixels and has the packer thread pack them; false when they could not
  // be read.
  bool startCopyOut(const PixmapCache::PushedOut& pushed);
  // Takes in the packer's copy once it is done; waits for it when wait.
  void takePacked(bool wait);
  void pruneNotes();
  bool wantsSlot() const;
  void addSlot();
  bool restoreIntoSlot(const CacheKey& key, const CompressedPicture& copy,
                       std::vector<std::string>& messages);
  RestoreSlot* slotFor(const CompressedPicture& copy);
  RestoreSlot* slotOf(Pixmap pixmap);
  // Takes the slot of pixmap out of the pool, its picture out of the cache; free: and
  // frees its pixmap too.
  void dropSlot(Pixmap pixmap, bool free);
  // Frees the slots not on the root that do not fit a width x height screen or the budget.
  void retireSlots(int width, int height);
  size_t slotBytes() const;
  // The budget shared out between the slots and the cache, and the copies' bound.
  void applyBudget();

  Display* display_;
  std::string displayName_;
  size_t budget_;
  PixmapCache cache_;
  std::vector<RestoreSlot> slots_;
  bool slotsRefused_ = false;  // the server makes no shared-memory pixmaps
  unsigned long slotClock_ = 0;
  CompressedCopies copies_;  // of pictures pushed out of cache_, never of one it holds
  std::vector<PixmapCache::PushedOut> leaving_;  // pushed out, still to be copied and freed
  std::vector<Picture> plan_;
  size_t kept_ = 0;          // how many of plan_ may push others out
  std::vector<Note> notes_;  // the messages of each held picture's rendering
  Pixmap published_ = None;  // what we last put on the root
  DiskKeeper keeper_;        // what was rendered for a show goes to disk

  // Shared with the render thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool haveJob_ = false;  // job_ is given to the render thread
  bool started_ = false;  // and the thread is at it
  Picture job_;
  std::shared_ptr<const CompressedPicture> jobCopy_;  // restored instead, when given
  std::deque<Done> finished_;
  bool packed_ = false;  // the packer is done with packing_
  bool packedOk_ = false;
  CompressedPicture packedCopy_;
  common::UniqueFd readyRead_, readyWrite_;
  std::thread worker_;
  // The copy-out in progress (one at a time), read into copyBuffer_, which the packer
  // alone uses until it is done; the buffer stays from one copy-out to the next.
  std::optional<PixmapCache::PushedOut> packing_;
  std::unique_ptr<SharedImage> copyBuffer_;
  std::thread packer_;
};

}  // namespace marvot
