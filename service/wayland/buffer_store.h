#pragma once

#include <wayland-client.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "service/core/compressed_copies.h"
#include "service/core/keep_aside.h"
#include "service/core/picture.h"
#include "service/wayland/shm_pixels.h"

// The Wayland watcher's rendered wallpapers: one wl_buffer per picture, rendered ahead by
// a thread of its own into shared memory, so that a workspace switch only attaches a
// ready buffer. Pictures are keyed and budgeted as on X11: the same key, the same pixels;
// within CacheMiB, the least recently shown given up first, never one on screen. A
// picture given up for the budget is kept as a compressed copy (compressed_copies.h),
// from which a switch back, or its render ahead, restores it instead of its photo.
namespace marvot::wayland {

// Pictures kept at most, whatever the budget: a compositor maps each one.
constexpr size_t kMaxBuffers = 64;

class BufferStore {
 public:
  BufferStore(wl_shm* shm, size_t budgetBytes);
  // Stops the render thread and destroys every buffer.
  ~BufferStore();
  BufferStore(const BufferStore&) = delete;
  BufferStore& operator=(const BufferStore&) = delete;

  // The buffer of key; null when it is not rendered.
  wl_buffer* find(const CacheKey& key) const;
  // The buffer of picture, rendered here and now when it is not held; messages get what
  // its rendering said, then or ahead. Null when not even a black buffer can be made.
  wl_buffer* get(const Picture& picture, std::vector<std::string>& messages);
  // Renders here and now, side by side, the pictures not held (several outputs' at once),
  // so that get() then finds them; a picture with a copy is left to get().
  void prepare(const std::vector<Picture>& pictures);
  // The pictures to have ready, the most wanted first, replacing the last plan; buffers
  // the plan does not name are destroyed, but those on screen.
  void plan(std::vector<Picture> pictures);
  // The keys attached to outputs now, the last of them shown most recently; gives up what
  // no longer fits.
  void markOnScreen(const std::vector<CacheKey>& keys);
  void setBudget(size_t budgetBytes);
  // Readable when the render thread has finished a picture: then call collect().
  int readyFd() const { return readyRead_.get(); }
  // Takes in what the render thread finished and hands it the next planned picture that
  // fits.
  void collect();
  size_t heldCount() const { return held_.size(); }
  // How many pictures given up are kept as compressed copies.
  size_t copyCount() const { return copies_.size(); }
  // Keeps on disk the pictures get rendered since the last call: call once they were
  // committed, so that no show waits for the disk.
  void keepShown();

 private:
  struct Held {
    CacheKey key;
    wl_buffer* buffer = nullptr;
    common::UniqueFd fd;  // its pixels, to be copied out when it is given up
    int width = 0, height = 0;
    size_t bytes = 0;
    std::vector<std::string> said;
    unsigned long lastShown = 0;
    bool onScreen = false;
  };
  // What a picture's rendering said, kept beside its copy.
  struct CopySaid {
    CacheKey key;
    std::vector<std::string> said;
  };
  struct Done {
    CacheKey key;
    std::unique_ptr<ShmPixels> pixels;
    std::vector<std::string> messages;
  };

  void keepLater(const Picture& picture, PixbufPtr wallpaper, const std::vector<std::string>& said);
  wl_buffer* adopt(const CacheKey& key, ShmPixels& pixels, std::vector<std::string> said);
  void release(size_t index);
  void copyOut(const Held& held);
  std::vector<std::string> takeCopySaid(const CacheKey& key);
  wl_buffer* restore(const Picture& picture, std::vector<std::string>& messages);
  void trim();
  void handOut();
  void renderLoop();

  wl_shm* shm_;
  size_t budget_;
  std::vector<Held> held_;
  CompressedCopies copies_;  // of pictures given up, never of one held
  std::vector<CopySaid> copySaid_;
  unsigned long clock_ = 0;
  std::deque<Picture> queue_;  // planned, not handed out yet
  std::vector<ShownWallpaper> pendingKeep_;
  DiskKeeper keeper_;

  // Shared with the render thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<Picture> job_;                      // the picture the thread is to render
  std::shared_ptr<const CompressedPicture> jobCopy_;  // restored instead, when given
  bool busy_ = false;                                 // it renders one now
  std::vector<Done> done_;
  bool stopping_ = false;
  common::UniqueFd readyRead_, readyWrite_;
  std::thread thread_;
};

// Renders picture into shared memory: its pixels, or black when they cannot be had, with
// the reason in messages. Null when not even that can be made. rendered, when given, gets
// the wallpaper the pixels were made from.
std::unique_ptr<ShmPixels> renderPixels(const Picture& picture, int decoders,
                                        std::vector<std::string>& messages,
                                        PixbufPtr* rendered = nullptr);

// The picture's pixels in shared memory: whole from the disk when it keeps them, else as
// renderPixels makes them (rendered is then set as there).
std::unique_ptr<ShmPixels> picturePixels(const Picture& picture, int decoders,
                                         std::vector<std::string>& messages,
                                         PixbufPtr* rendered = nullptr);

// copy's pixels back in shared memory, unpacked on up to threads threads; null when the
// copy is not of a buffer's rows or is damaged.
std::unique_ptr<ShmPixels> restorePixels(const CompressedPicture& copy, int threads);

}  // namespace marvot::wayland
