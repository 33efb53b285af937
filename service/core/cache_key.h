#pragma once

#include <string>

// What a rendered wallpaper is known by, in the caches of both backends.
namespace marvot {

// Everything a rendered picture depends on: the same key, the same pixels.
struct CacheKey {
  std::string image;       // the image file, as the service opens it
  long long modified = 0;  // its modification time in nanoseconds
  long long size = 0;      // its size in bytes
  std::string file;        // its device and inode, which a file put in its place changes
  std::string mode;        // the entry's mode word
  std::string geometry;    // the screen and its monitors, as the caller writes them
  bool operator==(const CacheKey& other) const;
};

// Every field of key as one text, each told from the next: equal texts, equal keys.
std::string keyText(const CacheKey& key);

// A digest of every field of key, the same in every process of this program.
unsigned long long keyDigest(const CacheKey& key);

}  // namespace marvot
