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
// rows become final, so that the server copies the first rows while the last are still
// being decoded. Rows go whole in the visual's own pixel format, through shared memory
// when the server offers it to this connection, else as plain image requests. The
// connection is used by whichever thread calls at the moment, never by two at once.
class WallpaperUpload {
 public:
  // For wallpapers width pixels wide, drawn at the top-left corner of drawable.
  WallpaperUpload(Display* display, Drawable drawable, int width);
  ~WallpaperUpload();
  WallpaperUpload(const WallpaperUpload&) = delete;
  WallpaperUpload& operator=(const WallpaperUpload&) = delete;

  // Rows [0, rows) of the RGB wallpaper are final as they stand: sends each whole strip of
  // them not sent yet. Rows sent beyond them go again later, as the wallpaper is then.
  void send(const GdkPixbuf* wallpaper, int rows);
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
  void sendStrip(const GdkPixbuf* wallpaper, int top, int count);
  bool sendKeptStrip(const CachedPixels& kept, int top, int count);
  void putStrip(int top, int count, int width);
  char* stripRow(int y) const;
  bool nativeOrder() const;
  void putValue(char*& out, uint32_t value) const;

  Display* display_;
  Drawable drawable_;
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
  int sent_ = 0;          // rows [0, sent_) are in the drawable
};

}  // namespace marvot
