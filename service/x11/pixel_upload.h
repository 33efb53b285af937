#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/core/disk_cache.h"
#include "service/core/image_file.h"
#include "service/core/wallpaper_rows.h"

// Moving a rendered wallpaper into the X server.
namespace marvot {

// Makes a screen-sized RGB wallpaper, telling rows as they are final; null when it cannot.
using Painter = std::function<PixbufPtr(const WallpaperRows& rows)>;

// A wallpaper's way into a drawable of the default screen's depth, strip by strip as its
// rows become final, so that the server copies the rows done while the others are still
// being decoded. Rows go whole in the visual's own pixel format, through shared memory
// when the server offers it to this connection, else as plain image requests. The
// connection is used by whichever thread calls at the moment, never by two at once.
class WallpaperUpload {
 public:
  // For wallpapers width pixels wide, drawn at the top-left corner of drawable, and of
  // window too when one is given: a window that shows each strip as soon as it is in
  // rather than once the whole picture is.
  WallpaperUpload(Display* display, Drawable drawable, int width, Window window = None);
  ~WallpaperUpload();
  WallpaperUpload(const WallpaperUpload&) = delete;
  WallpaperUpload& operator=(const WallpaperUpload&) = delete;

  // Rows [from, to) of the RGB wallpaper are final as they stand: sends each whole strip of
  // final rows not sent yet. Rows told again go again; another wallpaper than the last
  // one told begins anew, every row unsent.
  void send(const GdkPixbuf* wallpaper, int from, int to);
  // Sends the rest of the wallpaper and waits for the server. False with a one-line
  // message when the visual is not TrueColor or the server refused.
  bool finish(const GdkPixbuf* wallpaper, std::string& error);
  // Sends the whole wallpaper kept on disk, read from its file, and waits for the server;
  // false as finish(), or when the file gives fewer rows than its header says.
  bool finishKept(const CachedPixels& kept, std::string& error);
  // Whether shared memory carries the rows.
  bool shared() const { return attached_; }

 private:
  void attachShared(Visual* visual, int depth, int width);
  void makePlainImage(Visual* visual, int depth, int width);
  void restartFor(const GdkPixbuf* wallpaper);
  void sendStrip(const GdkPixbuf* wallpaper, int top, int count);
  bool sendKeptStrip(const CachedPixels& kept, int top, int count);
  void putStrip(int top, int count, int width);
  char* stripRow(int y) const;
  bool nativeOrder() const;
  void putValue(char*& out, uint32_t value) const;

  Display* display_;
  Drawable drawable_;
  Window window_;
  GC gc_ = nullptr;
  std::string error_;                           // set when nothing can be sent
  uint32_t red_[256], green_[256], blue_[256];  // each channel's share of a pixel value
  XImage* image_ = nullptr;                     // one strip, or two in the shared segment
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  std::vector<char> plain_;         // the strip's memory without shared memory
  std::vector<uint32_t> keptRows_;  // a kept strip's rows, for a visual of other pixels
  int stripRows_ = 1;
  int half_ = 0;          // the strip of the segment filled next
  bool pending_ = false;  // the server may still be copying the other strip
  // Each row's state: not final yet, final but not sent, in the drawable.
  enum RowState : unsigned char { kPending, kFinal, kSent };
  std::vector<RowState> rows_;
  const GdkPixbuf* wallpaper_ = nullptr;  // the one rows_ are of
};

}  // namespace marvot
