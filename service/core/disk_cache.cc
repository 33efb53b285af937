#include "service/core/disk_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/unique_fd.h"

namespace marvot {
namespace {

// The first line of every picture file; a format of another version says another, and
// a file written on a host of the other byte order is not in this host's pixels.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr char kMagic[] = "marvot picture 2 xrgb8888 le\n";
#else
constexpr char kMagic[] = "marvot picture 2 xrgb8888 be\n";
#endif
// The pixels start on a page of their own, so that their copies run page by page.
constexpr off_t kPixelsAlign = 4096;
constexpr char kSuffix[] = ".picture";
constexpr char kTemporarySuffix[] = ".tmp";
// A temporary file this old belongs to a process that ended while writing.
constexpr long kStaleTemporarySeconds = 600;
// Beyond these a header is not one this program wrote.
constexpr int kMaxSide = 32767;
constexpr unsigned long long kMaxPixelBytes = 1ULL << 30;
constexpr size_t kMaxKeyBytes = 1 << 16;

struct Header {
  int width = 0, height = 0;
  std::string key;
};

off_t alignedUp(off_t offset) { return (offset + kPixelsAlign - 1) / kPixelsAlign * kPixelsAlign; }

// The header with the zeros that pad it to where the pixels start.
std::string headerText(const std::string& key, int width, int height) {
  std::string text = kMagic + std::to_string(width) + " " + std::to_string(height) + " " +
                     std::to_string(key.size()) + "\n" + key;
  text.resize(static_cast<size_t>(alignedUp(static_cast<off_t>(text.size()))), '\0');
  return text;
}

unsigned long long pixelBytes(int width, int height) {
  return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4;
}

bool sizeFits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         pixelBytes(width, height) <= kMaxPixelBytes;
}

std::string fileName(const CacheKey& key) {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", keyDigest(key));
  return std::string(digest) + kSuffix;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool readFully(int fd, void* buffer, size_t length, off_t offset) {
  char* at = static_cast<char*>(buffer);
  while (length > 0) {
    const ssize_t got = pread(fd, at, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    offset += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool writeFully(int fd, const void* buffer, size_t length) {
  const char* at = static_cast<const char*>(buffer);
  while (length > 0) {
    const ssize_t put = write(fd, at, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// The folder, when it is a real folder of this user's that no one else may write into:
// anyone who could would choose what is shown.
common::UniqueFd openFolder(const std::string& folder) {
  if (folder.empty()) return common::UniqueFd();
  common::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return common::UniqueFd();
  return fd;
}

// The folder, made 0700 with its parent, the cache home, when they are missing.
common::UniqueFd makeFolder(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) mkdir(folder.substr(0, slash).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  return openFolder(folder);
}

// The header of the file open on fd, when the file is a regular file of this user's and
// exactly as long as its header says; false for anything else.
bool readHeader(int fd, Header& header, off_t& pixelsAt) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
  char start[80] = {};
  const size_t magic = sizeof kMagic - 1;
  const size_t length = std::min(sizeof start - 1, static_cast<size_t>(info.st_size));
  if (length < magic || !readFully(fd, start, length, 0) || std::memcmp(start, kMagic, magic) != 0)
    return false;
  const char* line = start + magic;
  const char* end = static_cast<const char*>(std::memchr(line, '\n', length - magic));
  if (!end) return false;
  unsigned long width = 0, height = 0, keyBytes = 0;
  int used = 0;
  if (std::sscanf(line, "%5lu %5lu %5lu%n", &width, &height, &keyBytes, &used) != 3 ||
      line + used != end)
    return false;
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  if (!sizeFits(header.width, header.height) || keyBytes > kMaxKeyBytes) return false;
  const off_t keyAt = end + 1 - start;
  pixelsAt = alignedUp(keyAt + static_cast<off_t>(keyBytes));
  if (static_cast<unsigned long long>(info.st_size) !=
      static_cast<unsigned long long>(pixelsAt) + pixelBytes(header.width, header.height))
    return false;
  header.key.resize(keyBytes);
  return readFully(fd, header.key.data(), keyBytes, keyAt);
}

// The picture file of key, open, when its header is the one key and size call for.
common::UniqueFd openPicture(const std::string& folder, const CacheKey& key, int width, int height,
                             off_t& pixelsAt) {
  const common::UniqueFd dir = openFolder(folder);
  if (!dir.valid()) return common::UniqueFd();
  // Never through a link, and never waiting for a writer at a FIFO.
  common::UniqueFd fd(
      openat(dir.get(), fileName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  Header header;
  if (!fd.valid() || !readHeader(fd.get(), header, pixelsAt) || header.width != width ||
      header.height != height || header.key != keyText(key))
    return common::UniqueFd();
  return fd;
}

// The wallpaper's RGB rows as the file's pixels, one row at a time.
bool writePicture(int fd, const std::string& header, const GdkPixbuf* wallpaper) {
  if (!writeFully(fd, header.data(), header.size())) return false;
  const int width = gdk_pixbuf_get_width(wallpaper), height = gdk_pixbuf_get_height(wallpaper);
  const int stride = gdk_pixbuf_get_rowstride(wallpaper);
  const guchar* pixels = gdk_pixbuf_read_pixels(wallpaper);
  std::vector<std::uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    const guchar* in = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 3)
      row[x] =
          static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
    if (!writeFully(fd, row.data(), row.size() * 4)) return false;
  }
  return true;
}

// Rows read and turned into RGB at a time: a strip that stays in the caches.
constexpr int kStripRows = 32;

// The file's pixels as a new RGB picture, for a caller that renders in RGB; null when the
// file gives fewer.
PixbufPtr rgbPicture(const CachedPixels& kept) {
  PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kept.width, kept.height));
  if (!picture) return nullptr;
  guchar* out = gdk_pixbuf_get_pixels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  std::vector<std::uint32_t> strip(static_cast<size_t>(kept.width) * kStripRows);
  for (int top = 0; top < kept.height; top += kStripRows) {
    const int count = std::min(kStripRows, kept.height - top);
    if (!readCachedRows(kept, top, count, strip.data())) return nullptr;
    for (int y = 0; y < count; ++y) {
      const std::uint32_t* in = strip.data() + static_cast<size_t>(y) * kept.width;
      guchar* row = out + static_cast<size_t>(top + y) * stride;
      for (int x = 0; x < kept.width; ++x, row += 3) {
        row[0] = static_cast<guchar>(in[x] >> 16);
        row[1] = static_cast<guchar>(in[x] >> 8);
        row[2] = static_cast<guchar>(in[x]);
      }
    }
  }
  return picture;
}

struct Stored {
  std::string name;
  size_t bytes;
  timespec used;
};

bool usedEarlier(const Stored& a, const Stored& b) {
  if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
  if (a.used.tv_nsec != b.used.tv_nsec) return a.used.tv_nsec < b.used.tv_nsec;
  return a.name < b.name;
}

// The pictures in the folder; anything under a picture's name that is not a regular
// file is removed on the way, and temporary files left by a process that ended.
std::vector<Stored> listPictures(int dir) {
  std::vector<Stored> pictures;
  const int listed = dup(dir);
  if (listed < 0) return pictures;
  DIR* stream = fdopendir(listed);
  if (!stream) {
    close(listed);
    return pictures;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    const bool picture = endsWith(name, kSuffix), temporary = endsWith(name, kTemporarySuffix);
    if (!picture && !temporary) continue;
    struct stat info;
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (temporary) {
      if (S_ISREG(info.st_mode) && now - info.st_mtim.tv_sec > kStaleTemporarySeconds)
        unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      if (!S_ISDIR(info.st_mode)) unlinkat(dir, name.c_str(), 0);
      continue;
    }
    pictures.push_back({name, static_cast<size_t>(info.st_size), info.st_mtim});
  }
  closedir(stream);
  return pictures;
}

// Gives up the pictures used longest ago until the rest take at most budgetBytes; the
// one named keep stays.
void trimFolder(int dir, size_t budgetBytes, const std::string& keep) {
  std::vector<Stored> pictures = listPictures(dir);
  std::sort(pictures.begin(), pictures.end(), usedEarlier);
  size_t total = 0;
  for (const Stored& picture : pictures) total += picture.bytes;
  for (const Stored& picture : pictures) {
    if (total <= budgetBytes) break;
    if (picture.name == keep) continue;
    if (unlinkat(dir, picture.name.c_str(), 0) == 0) total -= picture.bytes;
  }
}

std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return "." + name + "." + std::to_string(getpid()) + "." + std::to_string(++counter) +
         kTemporarySuffix;
}

// A variable names a base folder only with an absolute path; any other value is unset.
std::string absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

}  // namespace

std::string diskCacheFolder() {
  std::string base = absoluteVariable("XDG_CACHE_HOME");
  if (base.empty()) {
    const std::string home = absoluteVariable("HOME");
    if (home.empty()) return "";
    base = home + "/.cache";
  }
  return base + "/marvot";
}

size_t CachedPixels::bytes() const {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

bool openCachedPixels(const std::string& folder, const CacheKey& key, int width, int height,
                      CachedPixels& pixels) {
  off_t pixelsAt = 0;
  common::UniqueFd fd = openPicture(folder, key, width, height, pixelsAt);
  if (!fd.valid()) return false;
  // Its time of last use, by which the budget gives up the pictures used longest ago.
  futimens(fd.get(), nullptr);
  pixels.fd = std::move(fd);
  pixels.pixelsAt = pixelsAt;
  pixels.width = width;
  pixels.height = height;
  return true;
}

bool readCachedRows(const CachedPixels& pixels, int top, int count, void* out) {
  const size_t rowBytes = static_cast<size_t>(pixels.width) * 4;
  return top >= 0 && count >= 0 && top + count <= pixels.height &&
         readFully(pixels.fd.get(), out, rowBytes * static_cast<size_t>(count),
                   pixels.pixelsAt + static_cast<off_t>(rowBytes * static_cast<size_t>(top)));
}

PixbufPtr readCachedPicture(const std::string& folder, const CacheKey& key, int width, int height,
                            const WallpaperRows& rows) {
  CachedPixels pixels;
  if (!openCachedPixels(folder, key, width, height, pixels)) return nullptr;
  PixbufPtr picture = rgbPicture(pixels);
  if (picture && rows) rows(picture.get(), 0, height);
  return picture;
}

bool holdsCachedPicture(const std::string& folder, const CacheKey& key, int width, int height) {
  off_t pixelsAt = 0;
  return openPicture(folder, key, width, height, pixelsAt).valid();
}

bool storeCachedPicture(const std::string& folder, const CacheKey& key, const GdkPixbuf* wallpaper,
                        size_t budgetBytes) {
  const int width = gdk_pixbuf_get_width(wallpaper), height = gdk_pixbuf_get_height(wallpaper);
  if (gdk_pixbuf_get_n_channels(wallpaper) != 3 || gdk_pixbuf_get_has_alpha(wallpaper) ||
      !sizeFits(width, height))
    return false;
  const std::string text = keyText(key);
  if (text.size() > kMaxKeyBytes) return false;
  const common::UniqueFd dir = makeFolder(folder);
  if (!dir.valid()) return false;
  const std::string header = headerText(text, width, height), name = fileName(key);
  if (header.size() + pixelBytes(width, height) > budgetBytes) {
    trimFolder(dir.get(), budgetBytes, "");
    return false;
  }
  const std::string temporary = temporaryName(name);
  common::UniqueFd fd(openat(dir.get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  // On the disk before it takes its name: after a crash a file of the right length whose
  // blocks never reached the disk would read as zeros, a black picture trusted as ours.
  const bool written = fchmod(fd.get(), 0600) == 0 && writePicture(fd.get(), header, wallpaper) &&
                       fdatasync(fd.get()) == 0;
  fd.reset();
  // The rename replaces whatever had the name, a link included, never what a link names.
  if (!written || renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  }
  trimFolder(dir.get(), budgetBytes, name);
  return true;
}

}  // namespace marvot
