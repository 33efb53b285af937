/*
 * Queues row ranges for one worker, which sends them in the order told. One mutex guards the queue
 * and flags; one condition variable wakes both the worker and a tell waiting for a send to end.
 */
#include "service/x11/upload_thread.h"

#include <system_error>

namespace marvot {

UploadThread::UploadThread(WallpaperUpload& upload) : upload_(upload) {
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // Sent on the tellers' threads instead.
  }
}

UploadThread::~UploadThread() { stop(); }

void UploadThread::tell(const GdkPixbuf* wallpaper, int from, int to) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!worker_.joinable()) {
    // Still under the lock, so tellers without a worker send one at a time.
    upload_.send(wallpaper, from, to);
    return;
  }
  if (wallpaper != last_) {
    last_ = wallpaper;
    // Cleared before the wait, which lets go of the lock: the worker could otherwise start on
    // another old entry.
    queue_.clear();
    changed_.wait(lock, [this] { return !sending_; });
  }
  queue_.push_back({wallpaper, from, to});
  changed_.notify_all();
}

void UploadThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void UploadThread::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Empty here means stopping, so rows still queued at stop() are sent first.
    if (queue_.empty()) return;
    const Told told = queue_.front();
    queue_.pop_front();
    sending_ = true;
    lock.unlock();
    upload_.send(told.wallpaper, told.from, told.to);
    lock.lock();
    sending_ = false;
    changed_.notify_all();
  }
}

}  // namespace marvot
