// The cache of rendered wallpapers as plain data: what it finds, what it gives up to
// stay within its budget, and what it must never give up.
// GoogleTest before Xlib, whose None macro would break its headers.
// clang-format off
#include <gtest/gtest.h>
#include "service/x11/pixmap_cache.h"
// clang-format on

#include <algorithm>

namespace {

using marvot::CacheKey;
using marvot::HeldPixmap;
using marvot::PixmapCache;

constexpr size_t kPicture = 1000;  // bytes per picture in these tests

CacheKey key(const std::string& image, const std::string& mode = "Scale",
             const std::string& geometry = "320x200") {
  return {image, 1, 10, "1:2", mode, geometry};
}

HeldPixmap held(Pixmap pixmap) {
  HeldPixmap h;
  h.pixmap = pixmap;
  h.bytes = kPicture;
  return h;
}

std::vector<Pixmap> ids(const std::vector<HeldPixmap>& pictures) {
  std::vector<Pixmap> result;
  for (const auto& picture : pictures) result.push_back(picture.pixmap);
  std::sort(result.begin(), result.end());
  return result;
}

TEST(PixmapCache, LeastRecentlyShownGoesFirstAndTheShownOneNever) {
  // Room for two pictures; four desktops.
  PixmapCache cache(2 * kPicture);
  const struct {
    const char* show;
    std::vector<Pixmap> released;
  } steps[] = {
      {"a", {}}, {"b", {}}, {"c", {1}}, {"b", {}}, {"d", {3}}, {"b", {}}, {"a", {4}},
  };
  Pixmap next = 1;
  for (const auto& step : steps) {
    std::vector<HeldPixmap> released;
    if (!cache.find(key(step.show))) {
      const auto duplicate = cache.insert(key(step.show), held(next++));
      EXPECT_TRUE(duplicate.empty());
    }
    released = cache.markShown(key(step.show));
    EXPECT_EQ(ids(released), step.released) << "showing " << step.show;
    ASSERT_NE(cache.find(key(step.show)), nullptr) << step.show;
    EXPECT_EQ(*cache.shownKey(), key(step.show));
    EXPECT_LE(cache.bytes(), 2 * kPicture);
  }
}

TEST(PixmapCache, ABudgetBelowOnePictureStillKeepsTheShownOne) {
  PixmapCache cache(0);
  cache.insert(key("a"), held(1));
  EXPECT_TRUE(cache.markShown(key("a")).empty());
  cache.insert(key("b"), held(2));
  EXPECT_EQ(ids(cache.markShown(key("b"))), std::vector<Pixmap>{1});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.hasRoomFor(kPicture));
}

TEST(PixmapCache, RenderingAheadOnlyFillsFreeRoom) {
  PixmapCache cache(3 * kPicture, 3);
  EXPECT_TRUE(cache.hasRoomFor(kPicture));
  cache.insert(key("a"), held(1));
  cache.insert(key("b"), held(2));
  EXPECT_TRUE(cache.hasRoomFor(kPicture));
  EXPECT_FALSE(cache.hasRoomFor(2 * kPicture));
  cache.insert(key("c"), held(3));
  EXPECT_FALSE(cache.hasRoomFor(1)) << "the picture count is a limit of its own";
  // Pictures rendered ahead and never shown go before any that was shown.
  cache.markShown(key("c"));
  cache.markShown(key("b"));
  cache.insert(key("d"), held(4));
  EXPECT_EQ(ids(cache.markShown(key("d"))), std::vector<Pixmap>{1});
}

TEST(PixmapCache, SecondRenderOfOnePictureIsReleased) {
  PixmapCache cache(10 * kPicture);
  cache.insert(key("a"), held(1));
  EXPECT_EQ(ids(cache.insert(key("a"), held(2))), std::vector<Pixmap>{2});
  EXPECT_EQ(cache.find(key("a"))->pixmap, 1u);
}

TEST(PixmapCache, ForgottenAndReusedIdsAreNeverReleased) {
  PixmapCache cache(10 * kPicture);
  cache.insert(key("a"), held(1));
  cache.insert(key("b"), held(2));
  cache.markShown(key("a"));
  // Another setter freed the shown picture.
  cache.forget(1);
  EXPECT_EQ(cache.find(key("a")), nullptr);
  EXPECT_EQ(cache.shownKey(), nullptr);
  EXPECT_FALSE(cache.holds(1));
  // Picture b was freed too, unnoticed, and its id came back for a new picture.
  EXPECT_TRUE(cache.insert(key("c"), held(2)).empty());
  EXPECT_EQ(cache.find(key("b")), nullptr);
  EXPECT_EQ(cache.find(key("c"))->pixmap, 2u);
  EXPECT_TRUE(cache.clear(false).size() == 1);
}

TEST(PixmapCache, KeepOnlyAndClearSpareTheShownPicture) {
  PixmapCache cache(10 * kPicture);
  for (Pixmap p = 1; p <= 4; ++p) cache.insert(key(std::string(1, char('a' + p - 1))), held(p));
  cache.markShown(key("c"));
  EXPECT_EQ(ids(cache.keepOnly({key("a")})), (std::vector<Pixmap>{2, 4}));
  EXPECT_NE(cache.find(key("c")), nullptr) << "on the root, so it stays until replaced";
  EXPECT_EQ(ids(cache.clear(true)), std::vector<Pixmap>{1});
  EXPECT_EQ(cache.size(), 1u);
  cache.markNoneShown();
  EXPECT_EQ(ids(cache.setBudget(0)), std::vector<Pixmap>{3});
}

TEST(PixmapCache, OnlyWhatTheBudgetPushesOutIsToldForACopy) {
  PixmapCache cache(2 * kPicture);
  for (Pixmap p = 1; p <= 3; ++p) cache.insert(key(std::string(1, char('a' + p - 1))), held(p));
  const std::vector<HeldPixmap> pushed = cache.markShown(key("c"));
  const auto told = cache.takePushedOut();
  ASSERT_EQ(told.size(), pushed.size());
  for (size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].held.pixmap, pushed[i].pixmap);
    EXPECT_EQ(cache.find(told[i].key), nullptr);
    EXPECT_EQ(told[i].key.image, std::string(1, char('a' + pushed[i].pixmap - 1)));
  }
  EXPECT_TRUE(cache.takePushedOut().empty()) << "told once";
  cache.insert(key("d"), held(4));
  const std::vector<HeldPixmap> made = cache.makeRoomFor(kPicture, {});
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(cache.takePushedOut().size(), made.size());
  // Pictures given up for other reasons are stale or another's: no copy of them.
  cache.insert(key("d"), held(5));
  cache.keepOnly({key("c")});
  cache.clear(false);
  EXPECT_TRUE(cache.takePushedOut().empty());
}

}  // namespace
