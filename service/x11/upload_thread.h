#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "service/x11/pixel_upload.h"

namespace marvot {

// Sends the rows told final on a thread of its own, so that the decoders and shrinkers
// that tell them never wait for the server (each strip ends with a round trip) nor for
// one another while one of them sends. Without a thread, each tell sends at once.
class UploadThread {
 public:
  explicit UploadThread(WallpaperUpload& upload);
  // Stops, as stop() does.
  ~UploadThread();
  UploadThread(const UploadThread&) = delete;
  UploadThread& operator=(const UploadThread&) = delete;

  // Rows [from, to) of wallpaper are final: queued, and sent soon. A wallpaper other than
  // the last one told drops what is queued of that one and waits for a send of it under
  // way, so that the one before may be freed as soon as this returns.
  void tell(const GdkPixbuf* wallpaper, int from, int to);
  // Sends what is queued and ends the thread; the upload is the caller's again.
  void stop();

 private:
  struct Told {
    const GdkPixbuf* wallpaper;
    int from, to;
  };
  void work();

  WallpaperUpload& upload_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Told> queue_;
  const GdkPixbuf* last_ = nullptr;  // the wallpaper last told
  bool sending_ = false, stopping_ = false;
  std::thread worker_;
};

}  // namespace marvot
