#include "service/wayland/buffer_store.h"

#include <fcntl.h>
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

BufferStore::BufferStore(wl_shm* shm, size_t budgetBytes) : shm_(shm), budget_(budgetBytes) {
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
  held_.push_back({key, buffer, pixels.bytes(), std::move(said), 0, false});
  return buffer;
}

wl_buffer* BufferStore::get(const Picture& picture, std::vector<std::string>& messages) {
  for (const Held& held : held_)
    if (held.key == picture.key) {
      messages.insert(messages.end(), held.said.begin(), held.said.end());
      return held.buffer;
    }
  std::vector<std::string> said;
  ShownWallpaper shown;
  const std::unique_ptr<ShmPixels> pixels =
      renderPixels(picture, urgentDecoders(), said, &shown.wallpaper);
  messages.insert(messages.end(), said.begin(), said.end());
  if (!pixels) return nullptr;
  shown.picture = picture;
  shown.messages = said;
  pendingKeep_.push_back(std::move(shown));
  return adopt(picture.key, *pixels, std::move(said));
}

void BufferStore::keepShown() {
  std::vector<ShownWallpaper> pending;
  pending.swap(pendingKeep_);
  for (ShownWallpaper& shown : pending) keeper_.keep(std::move(shown));
}

void BufferStore::release(size_t index) {
  wl_buffer_destroy(held_[index].buffer);
  held_.erase(held_.begin() + static_cast<long>(index));
}

void BufferStore::trim() {
  std::vector<BudgetEntry> entries;
  for (const Held& held : held_) entries.push_back({held.bytes, held.lastShown, held.onScreen});
  std::vector<size_t> gone = overBudget(entries, budget_, kMaxBuffers);
  std::sort(gone.rbegin(), gone.rend());
  for (size_t index : gone) release(index);
}

void BufferStore::plan(std::vector<Picture> pictures) {
  for (size_t i = held_.size(); i-- > 0;) {
    const bool planned = std::any_of(pictures.begin(), pictures.end(),
                                     [&](const Picture& p) { return p.key == held_[i].key; });
    if (!planned && !held_[i].onScreen) release(i);
  }
  queue_.assign(pictures.begin(), pictures.end());
  handOut();
}

void BufferStore::markOnScreen(const std::vector<CacheKey>& keys) {
  for (Held& held : held_) held.onScreen = false;
  for (const CacheKey& key : keys)
    for (Held& held : held_)
      if (held.key == key) {
        held.onScreen = true;
        held.lastShown = ++clock_;
      }
  trim();
}

void BufferStore::setBudget(size_t budgetBytes) {
  budget_ = budgetBytes;
  trim();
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
  for (Done& picture : done)
    if (picture.pixels) adopt(picture.key, *picture.pixels, std::move(picture.messages));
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
    busy_ = true;
    lock.unlock();
    Done result;
    result.key = picture->key;
    result.pixels = renderPixels(*picture, aheadDecoders(), result.messages);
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
