/*
 * Compares cache keys field by field and joins a key into one text that its digest is computed
 * from, so equal keys give equal digests.
 */
#include "service/core/cache_key.h"

namespace marvot {

bool CacheKey::operator==(const CacheKey& other) const {
  return image == other.image && modified == other.modified && size == other.size &&
         file == other.file && mode == other.mode && geometry == other.geometry;
}

std::string keyText(const CacheKey& key) {
  // Without the zero bytes, modified 1 with size 23 and modified 12 with size 3 would both read
  // 123.
  return key.image + '\0' + std::to_string(key.modified) + '\0' + std::to_string(key.size) + '\0' +
         key.file + '\0' + key.mode + '\0' + key.geometry;
}

unsigned long long keyDigest(const CacheKey& key) {
  const std::string text = keyText(key);
  // FNV-1a: fixed, unlike std::hash, whose value a library may change.
  unsigned long long digest = 14695981039346656037ULL;
  for (unsigned char c : text) digest = (digest ^ c) * 1099511628211ULL;
  return digest;
}

}  // namespace marvot
