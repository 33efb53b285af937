#include "service/wayland/buffer_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "service/core/ahead_decoders.h"
#include "service/core/image_file.h"
#include "service/core/keep_aside.h"
#include "service/core/shown_budget.h"

namespace marvot::wayland {
namespace {

// As on X11: a nice value the render thread's decoders inherit.
constexpr int kAheadNice = 10;

// Turns the wallpaper into the buffer's pixels in bands of rows on up to threads threads:
// a 3840 x 2160 buffer is 33 MB written into fresh shared memory, which a show from the
// disk cache waits for more than for anything else.
void toXrgbInBands(const GdkPixbuf* wallpaper, std::uint32_t* out, int threads) {
  const int width = gdk_pixbuf_get_width(wallpaper), height = gdk_pixbuf_get_height(wallpaper);
  const int bands = std::clamp(threads, 1, std::max(1, height / 64));
  if (bands == 1) {
    toXrgb(wallpaper, out);
    return;
  }
  const int bandRows = (height + bands - 1) / bands;
  std::vector<std::thread> workers;
  for (int top = 0; top < height; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    // A view of the band's rows; the wallpaper itself is only read.
    PixbufPtr band(
        gdk_pixbuf_new_subpixbuf(const_cast<GdkPixbuf*>(wallpaper), 0, top, width, rows));
    std::uint32_t* into = out + static_cast<size_t>(top) * width;
    workers.emplace_back([view = std::move(band), into] { toXrgb(view.get(), into); });
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

std::unique_ptr<ShmPixels> renderPixels(const Picture& picture, int decoders,
                                        std::vector<std::string>& messages, PixbufPtr* rendered) {
  PixbufPtr wallpaper = picture.render(WallpaperRows(), decoders, messages);
  if (!wallpaper) return nullptr;
  if (rendered) rendered->reset(GDK_PIXBUF(g_object_ref(wallpaper.get())));
  auto pixels = std::make_unique<ShmPixels>();
  std::string error;
  if (!pixels->allocate(gdk_pixbuf_get_width(wallpaper.get()),
                        gdk_pixbuf_get_height(wallpaper.get()), error)) {
    messages.push_back(error);
    return nullptr;
  }
  toXrgbInBands(wallpaper.get(), pixels->pixels(), decoders);
  return pixels;
}

std::unique_ptr<ShmPixels> picturePixels(const Picture& picture, int decoders,
                                         std::vector<std::string>& messages, PixbufPtr* rendered) {
  CachedPixels kept;
  if (picture.cached && picture.cached(kept)) {
    auto pixels = std::make_unique<ShmPixels>();
    std::string error;
    if (pixels->copyKept(kept, decoders, error)) return pixels;
  }
  return renderPixels(picture, decoders, messages, rendered);
}

std::unique_ptr<ShmPixels> restorePixels(const CompressedPicture& copy, int threads) {
  auto pixels = std::make_unique<ShmPixels>();
  std::string error;
  if (!pixels->allocate(copy.width, copy.height, error) ||
      copy.rowBytes != static_cast<size_t>(pixels->stride()) ||
      !decompressPicture(copy, reinterpret_cast<unsigned char*>(pixels->pixels()),
                         static_cast<size_t>(pixels->stride()), threads))
    return nullptr;
  return pixels;
}

BufferStore::BufferStore(wl_shm* shm, size_t budgetBytes)
    : shm_(shm), budget_(budgetBytes), copies_(copyBudgetFor(budgetBytes)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    readyRead_.reset(fds[0]);
    readyWrite_.reset(fds[1]);
  }
  thread_ = std::thread([this] { renderLoop(); });
}

BufferStore::~BufferStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The lock is released by now: the thread needs it to see stopping_, and a render under way is
  // finished first.
  thread_.join();
  for (Held& held : held_) wl_buffer_destroy(held.buffer);
}

wl_buffer* BufferStore::find(const CacheKey& key) const {
  for (const Held& held : held_)
    if (held.key == key) return held.buffer;
  return nullptr;
}

// The compositor maps the memory itself; this process keeps neither mapping nor descriptor.
wl_buffer* BufferStore::adopt(const CacheKey& key, ShmPixels& pixels,
                              std::vector<std::string> said) {
  if (wl_buffer* known = find(key)) return known;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, pixels.fd(), static_cast<int>(pixels.bytes()));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(),
                                                pixels.stride(), WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  // In memory again: its copy would only take room.
  copies_.forget(key);
  Held held;
  held.key = key;
  held.buffer = buffer;
  held.fd.reset(fcntl(pixels.fd(), F_DUPFD_CLOEXEC, 0));
  held.width = pixels.width();
  held.height = pixels.height();
  held.bytes = pixels.bytes();
  held.said = std::move(said);
  held_.push_back(std::move(held));
  return buffer;
}

wl_buffer* BufferStore::get(const Picture& picture, std::vector<std::string>& messages) {
  for (const Held& held : held_)
    if (held.key == picture.key) {
      messages.insert(messages.end(), held.said.begin(), held.said.end());
      return held.buffer;
    }
  if (wl_buffer* restored = restore(picture, messages)) return restored;
  std::vector<std::string> said;
  ShownWallpaper shown;
  const std::unique_ptr<ShmPixels> pixels =
      picturePixels(picture, urgentDecoders(), said, &shown.wallpaper);
  messages.insert(messages.end(), said.begin(), said.end());
  if (!pixels) return nullptr;
  keepLater(picture, std::move(shown.wallpaper), said);
  return adopt(picture.key, *pixels, std::move(said));
}

void BufferStore::prepare(const std::vector<Picture>& pictures) {
  std::vector<const Picture*> wanted;
  for (const Picture& picture : pictures)
    if (!find(picture.key) && !copies_.holds(picture.key) &&
        std::none_of(wanted.begin(), wanted.end(),
                     [&](const Picture* p) { return p->key == picture.key; }))
      wanted.push_back(&picture);
  // One picture is get()'s alone.
  if (wanted.size() < 2) return;
  struct Made {
    std::unique_ptr<ShmPixels> pixels;
    std::vector<std::string> said;
    PixbufPtr wallpaper;
  };
  std::vector<Made> made(wanted.size());
  const int decoders = std::max(1, restoreThreads() / static_cast<int>(wanted.size()));
  std::vector<std::thread> workers;
  for (size_t i = 0; i < wanted.size(); ++i)
    workers.emplace_back([&, i] {
      made[i].pixels = picturePixels(*wanted[i], decoders, made[i].said, &made[i].wallpaper);
    });
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!made[i].pixels) continue;
    keepLater(*wanted[i], std::move(made[i].wallpaper), made[i].said);
    adopt(wanted[i]->key, *made[i].pixels, std::move(made[i].said));
  }
}

// Restored past the budget, which the next markOnScreen keeps by giving up the picture
// shown longest ago: room made first would copy that one out while the user waits.
wl_buffer* BufferStore::restore(const Picture& picture, std::vector<std::string>& messages) {
  const std::shared_ptr<const CompressedPicture> copy = copies_.find(picture.key);
  if (!copy) return nullptr;
  const std::unique_ptr<ShmPixels> pixels = restorePixels(*copy, restoreThreads());
  std::vector<std::string> said = takeCopySaid(picture.key);
  if (!pixels) {
    // Rendered from its photo instead, and not tried again.
    copies_.forget(picture.key);
    return nullptr;
  }
  messages.insert(messages.end(), said.begin(), said.end());
  return adopt(picture.key, *pixels, std::move(said));
}

std::vector<std::string> BufferStore::takeCopySaid(const CacheKey& key) {
  std::vector<std::string> said;
  for (size_t i = 0; i < copySaid_.size(); ++i)
    if (copySaid_[i].key == key) {
      said = std::move(copySaid_[i].said);
      copySaid_.erase(copySaid_.begin() + static_cast<long>(i));
      break;
    }
  return said;
}

// The buffer's pixels as the compositor has them, packed into the copies.
void BufferStore::copyOut(const Held& held) {
  if (!held.fd.valid() || copies_.holds(held.key)) return;
  void* mapped = mmap(nullptr, held.bytes, PROT_READ, MAP_SHARED, held.fd.get(), 0);
  if (mapped == MAP_FAILED) return;
  const size_t stride = static_cast<size_t>(held.width) * 4;
  CompressedPicture copy;
  const bool packed = compressPicture(static_cast<const unsigned char*>(mapped), stride, held.width,
                                      held.height, stride, aheadDecoders(), copy);
  munmap(mapped, held.bytes);
  if (!packed) return;
  copies_.keep(held.key, std::move(copy));
  if (copies_.holds(held.key)) copySaid_.push_back({held.key, held.said});
  // What the budget gave up says nothing any more.
  copySaid_.erase(std::remove_if(copySaid_.begin(), copySaid_.end(),
                                 [this](const CopySaid& c) { return !copies_.holds(c.key); }),
                  copySaid_.end());
}

// Pixels that came from the disk have nothing rendered to keep: they are kept already.
void BufferStore::keepLater(const Picture& picture, PixbufPtr wallpaper,
                            const std::vector<std::string>& said) {
  if (!wallpaper) return;
  ShownWallpaper shown;
  shown.picture = picture;
  shown.wallpaper = std::move(wallpaper);
  shown.messages = said;
  pendingKeep_.push_back(std::move(shown));
}

void BufferStore::keepShown() {
  std::vector<ShownWallpaper> pending;
  pending.swap(pendingKeep_);
  for (ShownWallpaper& shown : pending) keeper_.keep(std::move(shown));
}

// Moves later entries down by one, so callers releasing several go from the highest index to the
// lowest.
void BufferStore::release(size_t index) {
  wl_buffer_destroy(held_[index].buffer);
  held_.erase(held_.begin() + static_cast<long>(index));
}

void BufferStore::trim() {
  std::vector<BudgetEntry> entries;
  for (const Held& held : held_) entries.push_back({held.bytes, held.lastShown, held.onScreen});
  std::vector<size_t> gone = overBudget(entries, budget_, kMaxBuffers);
  // Copied out in the order given up, the one shown longest ago first.
  for (size_t index : gone) copyOut(held_[index]);
  std::sort(gone.rbegin(), gone.rend());
  for (size_t index : gone) release(index);
}

void BufferStore::plan(std::vector<Picture> pictures) {
  for (size_t i = held_.size(); i-- > 0;) {
    const bool planned = std::any_of(pictures.begin(), pictures.end(),
                                     [&](const Picture& p) { return p.key == held_[i].key; });
    if (!planned && !held_[i].onScreen) release(i);
  }
  std::vector<CacheKey> keys;
  for (const Picture& picture : pictures) keys.push_back(picture.key);
  copies_.keepOnly(keys);
  copySaid_.erase(std::remove_if(copySaid_.begin(), copySaid_.end(),
                                 [this](const CopySaid& c) { return !copies_.holds(c.key); }),
                  copySaid_.end());
  queue_.assign(pictures.begin(), pictures.end());
  handOut();
}

void BufferStore::markOnScreen(const std::vector<CacheKey>& keys) {
  for (Held& held : held_) held.onScreen = false;
  for (const CacheKey& key : keys)
    for (Held& held : held_)
      if (held.key == key) {
        held.onScreen = true;
        // The clock rises per key: from 7, two keys get 8 and 9, so the last counts as most
        // recent. Buffers never shown stay at 0.
        held.lastShown = ++clock_;
      }
  trim();
}

void BufferStore::setBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  trim();
  copies_.setBudget(copyBudgetFor(budgetBytes));
}

// One picture at a time goes to the thread, the next one only when it fits, so that
// rendering ahead never gives up a picture to make another.
void BufferStore::handOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy_ || job_) return;
  while (!queue_.empty()) {
    Picture next = std::move(queue_.front());
    queue_.pop_front();
    if (find(next.key)) continue;
    std::vector<BudgetEntry> entries;
    for (const Held& held : held_) entries.push_back({held.bytes, held.lastShown, held.onScreen});
    if (!roomFor(entries, next.bytes, budget_, kMaxBuffers)) {
      queue_.clear();
      return;
    }
    // A copy of the picture is restored rather than the photo decoded again.
    jobCopy_ = copies_.find(next.key);
    job_ = std::make_unique<Picture>(std::move(next));
    wake_.notify_all();
    return;
  }
}

void BufferStore::collect() {
  char drained[64];
  while (read(readyRead_.get(), drained, sizeof drained) > 0) {
  }
  std::vector<Done> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(done_);
  }
  for (Done& picture : done) {
    if (!picture.pixels || find(picture.key)) continue;
    std::vector<std::string> said = takeCopySaid(picture.key);
    adopt(picture.key, *picture.pixels, said.empty() ? std::move(picture.messages) : said);
  }
  handOut();
}

void BufferStore::renderLoop() {
  // Rendering ahead yields to everything the user is waiting for, its decoders too.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kAheadNice);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || job_; });
    if (stopping_) return;
    const std::unique_ptr<Picture> picture = std::move(job_);
    const std::shared_ptr<const CompressedPicture> copy = std::move(jobCopy_);
    busy_ = true;
    lock.unlock();
    Done result;
    result.key = picture->key;
    if (copy) result.pixels = restorePixels(*copy, aheadDecoders());
    if (!result.pixels) result.pixels = picturePixels(*picture, aheadDecoders(), result.messages);
    lock.lock();
    busy_ = false;
    done_.push_back(std::move(result));
    const char byte = 1;
    if (write(readyWrite_.get(), &byte, 1) < 0) {
      // The pipe is full: the watcher has a wake-up waiting already.
    }
  }
}

}  // namespace marvot::wayland
