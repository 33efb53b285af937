// What rendered pictures are known by in both backends' caches: every field tells two
// pictures apart, both by comparison and by the digest a handover carries.
#include "service/core/cache_key.h"

#include <gtest/gtest.h>

namespace {

using marvot::CacheKey;

TEST(CacheKey, EveryPartOfTheKeyTellsPicturesApart) {
  const CacheKey base{"a.jpg", 1, 10, "1:2", "Scale", "320x200"};
  CacheKey image = base, modified = base, resized = base, replaced = base, otherMode = base,
           otherScreen = base;
  image.image = "b.jpg";
  modified.modified = 2;
  resized.size = 11;
  replaced.file = "1:3";
  otherMode.mode = "Tile";
  otherScreen.geometry = "640x400";
  for (const CacheKey& other : {image, modified, resized, replaced, otherMode, otherScreen}) {
    EXPECT_FALSE(other == base) << other.image << " " << other.mode;
    EXPECT_NE(marvot::keyDigest(other), marvot::keyDigest(base))
        << other.image << " " << other.mode;
  }
  const CacheKey copy = base;
  EXPECT_TRUE(copy == base);
  EXPECT_EQ(marvot::keyDigest(copy), marvot::keyDigest(base));
}

TEST(CacheKey, FieldsDoNotRunIntoEachOther) {
  // The same characters split differently between two neighbouring fields are another
  // picture, to the digest as to the comparison.
  const CacheKey a{"a.jpg", 1, 10, "1:2S", "cale", "320x200"};
  const CacheKey b{"a.jpg", 1, 10, "1:2", "Scale", "320x200"};
  EXPECT_FALSE(a == b);
  EXPECT_NE(marvot::keyDigest(a), marvot::keyDigest(b));
}

}  // namespace
