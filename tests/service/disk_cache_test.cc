// The pictures kept on disk: found only by their whole key and size, within their budget,
// and never trusted beyond their header: links, files cut short, another version's
// files and files of another key are misses that the next store replaces.
#include "service/core/disk_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "service/core/settings.h"
#include "tests/support/temp_dir.h"

namespace marvot {
namespace {

using testsupport::TempDir;

// Seven pixels a row, so that the pixbuf's rows are padded and the file's are not.
constexpr int kWidth = 7, kHeight = 5;

// Fills the picture with bytes that depend on the seed, the row and the byte's place in the row,
// so swapped rows or channels and a picture of another seed all show. The sum wraps at 256: seed 9
// starts at 9 * 31 = 279, kept as 23. Padding after the last pixel of a row is left unwritten.
PixbufPtr pattern(int seed, int width = kWidth, int height = kHeight) {
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      pixels[y * stride + x] = static_cast<guchar>(seed * 31 + y * 17 + x * 5);
  return image;
}

// Compares sizes first, since the loop reads b with a's width and height. Rows are compared one at
// a time over width * 3 bytes, because the two row strides may differ and padding bytes carry no
// defined value. Both pictures must therefore be RGB without alpha.
bool samePixels(const GdkPixbuf* a, const GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b)) return false;
  for (int y = 0; y < height; ++y)
    if (std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                    gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b),
                    static_cast<size_t>(width) * 3) != 0)
      return false;
  return true;
}

// Two calls with different images give keys that differ in that field alone, which lets a test
// hold several pictures side by side. The geometry text agrees with kWidth and kHeight, the size
// the tests ask for.
CacheKey key(const std::string& image = "/pictures/sea.jpg") {
  CacheKey k;
  k.image = image;
  k.modified = 1700000000123456789LL;
  k.size = 4096;
  k.file = "2049:1234";
  k.mode = "0";
  k.geometry = "7x5 7x5+0+0";
  return k;
}

// The one picture file in folder; empty when there is not exactly one.
std::string onlyPicture(const std::string& folder) {
  std::vector<std::string> pictures;
  // The length check comes first so that the subtraction cannot wrap for short names; it also
  // passes over a file named just ".picture", which is exactly 8 characters.
  for (const std::string& name : testsupport::folderEntries(folder))
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".picture") == 0)
      pictures.push_back(folder + "/" + name);
  return pictures.size() == 1 ? pictures[0] : "";
}

// Uses lstat, so a link is judged itself and not its target. A path that cannot be examined, such
// as the empty one onlyPicture may return, gives 0, which no expected mode equals. The mask keeps
// the set-id and sticky bits, so a stray one fails the comparison too.
mode_t permissions(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Neither "cache" nor "cache/marvot" exists beforehand, so the store has to create both levels,
// and both must come out private. The budget of 1 << 20 bytes (1 MiB) is far above one 7x5
// picture, so it plays no part here.
TEST(DiskCacheTest, APictureComesBackAsStoredRowByRowIn0600FilesOfA0700Folder) {
  TempDir dir;
  const std::string folder = dir / "cache/marvot";
  const PixbufPtr stored = pattern(1);
  ASSERT_TRUE(storeCachedPicture(folder, key(), stored.get(), 1 << 20));
  EXPECT_EQ(permissions(dir / "cache"), 0700u);
  EXPECT_EQ(permissions(folder), 0700u);
  EXPECT_EQ(permissions(onlyPicture(folder)), 0600u);
  std::vector<std::pair<int, int>> told;
  const PixbufPtr read =
      readCachedPicture(folder, key(), kWidth, kHeight,
                        [&](const GdkPixbuf*, int from, int to) { told.emplace_back(from, to); });
  ASSERT_TRUE(read);
  EXPECT_TRUE(samePixels(read.get(), stored.get()));
  // The callback hears of the rows as a half-open range, from 0 up to but not including 5, in a
  // single call. A reader that reported in several steps, or twice, would fail this.
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, kHeight}}));
  EXPECT_TRUE(holdsCachedPicture(folder, key(), kWidth, kHeight));
}

// The file holds the pixels as both backends hand them over, so a show copies them whole:
// 0x00RRGGBB in the host's byte order, rows without gaps, from a page of their own.
TEST(DiskCacheTest, ThePixelsAreKeptInTheBuffersOwn32BitFormat) {
  TempDir dir;
  const std::string folder = dir / "marvot";
  const PixbufPtr stored = pattern(7);
  ASSERT_TRUE(storeCachedPicture(folder, key(), stored.get(), 1 << 20));
  const std::string text = testsupport::readFile(onlyPicture(folder));
  const size_t pixelBytes = static_cast<size_t>(kWidth) * kHeight * 4;
  // Guards the unsigned subtraction below: 7 * 5 * 4 = 140 pixel bytes, and the file must be
  // longer than that by its header. The pixels are the tail of the file, and what stands before
  // them must fill whole 4096-byte pages.
  ASSERT_GT(text.size(), pixelBytes);
  EXPECT_EQ((text.size() - pixelBytes) % 4096, 0u);
  CachedPixels kept;
  ASSERT_TRUE(openCachedPixels(folder, key(), kWidth, kHeight, kept));
  EXPECT_EQ(static_cast<size_t>(kept.pixelsAt), text.size() - pixelBytes);
  EXPECT_EQ(kept.bytes(), pixelBytes);
  std::vector<std::uint32_t> rows(static_cast<size_t>(kWidth) * kHeight);
  ASSERT_TRUE(readCachedRows(kept, 0, kHeight, rows.data()));
  // Reads rows 3 and 4 on their own, to show that a first row other than 0 is turned into the
  // right file offset. The call after it starts at row 4 and asks for two, but row 5 does not
  // exist, so it must be refused.
  std::vector<std::uint32_t> lastTwo(static_cast<size_t>(kWidth) * 2);
  ASSERT_TRUE(readCachedRows(kept, kHeight - 2, 2, lastTwo.data()));
  EXPECT_FALSE(readCachedRows(kept, kHeight - 1, 2, lastTwo.data())) << "rows past the end";
  const guchar* rgb = gdk_pixbuf_read_pixels(stored.get());
  const int stride = gdk_pixbuf_get_rowstride(stored.get());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const guchar* p = rgb + y * stride + x * 3;
      // With seed 7 the first pixel has the bytes 217, 222 and 227, so the expected value is
      // 0x00D9DEE3. Comparing it as a whole integer is what ties the file to the host's byte
      // order.
      const std::uint32_t expected = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      std::uint32_t inFile;
      // Copied out with memcpy because a position in the string need not be aligned for a 32-bit
      // read.
      std::memcpy(&inFile, text.data() + kept.pixelsAt + (y * kWidth + x) * 4, 4);
      EXPECT_EQ(inFile, expected) << x << "," << y;
      EXPECT_EQ(rows[y * kWidth + x], expected) << x << "," << y;
      if (y >= kHeight - 2) {
        // Row 3 of the picture is row 0 of this buffer: 3 - 5 + 2 = 0.
        EXPECT_EQ(lastTwo[(y - kHeight + 2) * kWidth + x], expected);
      }
    }
}

// A file cut short after it was opened (and checked) gives no rows and no picture, and
// ends nobody: its rows are read, never mapped.
TEST(DiskCacheTest, AFileCutShortOnceOpenGivesNoRows) {
  TempDir dir;
  const std::string folder = dir / "marvot";
  ASSERT_TRUE(storeCachedPicture(folder, key(), pattern(8).get(), 1 << 20));
  CachedPixels kept;
  ASSERT_TRUE(openCachedPixels(folder, key(), kWidth, kHeight, kept));
  // Cuts the file in place, so the picture already opened in kept is affected. What remains is the
  // header, row 0 (7 * 4 = 28 bytes) and 3 bytes of row 1: row 0 still reads, rows 0 and 1
  // together fail as a whole, and row 3 lies beyond the end.
  ASSERT_EQ(truncate(onlyPicture(folder).c_str(), kept.pixelsAt + kWidth * 4 + 3), 0);
  std::vector<std::uint32_t> rows(static_cast<size_t>(kWidth) * kHeight);
  EXPECT_TRUE(readCachedRows(kept, 0, 1, rows.data()));
  EXPECT_FALSE(readCachedRows(kept, 0, 2, rows.data()));
  EXPECT_FALSE(readCachedRows(kept, 3, 1, rows.data()));
}

TEST(DiskCacheTest, EveryFieldOfTheKeyAndTheSizeMustMatch) {
  TempDir dir;
  const std::string folder = dir / "marvot";
  const PixbufPtr stored = pattern(2);
  ASSERT_TRUE(storeCachedPicture(folder, key(), stored.get(), 1 << 20));
  const std::vector<std::function<void(CacheKey&)>> changes = {
      [](CacheKey& k) { k.image += "x"; }, [](CacheKey& k) { ++k.modified; },
      [](CacheKey& k) { ++k.size; },       [](CacheKey& k) { k.file = "2049:1235"; },
      [](CacheKey& k) { k.mode = "1"; },   [](CacheKey& k) { k.geometry = "7x5 7x4+0+0"; },
  };
  // Each turn starts from a fresh key, so a miss can be laid to one changed field. The size is
  // varied apart from the key, as it is passed separately.
  for (size_t i = 0; i < changes.size(); ++i) {
    CacheKey other = key();
    changes[i](other);
    EXPECT_FALSE(readCachedPicture(folder, other, kWidth, kHeight)) << "change " << i;
  }
  EXPECT_FALSE(readCachedPicture(folder, key(), kWidth + 1, kHeight));
  EXPECT_FALSE(readCachedPicture(folder, key(), kWidth, kHeight - 1));
  // The right key must still hit after the misses: a lookup that fails for another key or size may
  // not drop or damage the stored file.
  EXPECT_TRUE(readCachedPicture(folder, key(), kWidth, kHeight));
}

// Each case spoils a good file under the name the cache looks for, and then the same three steps
// follow: the lookups must miss, a store must succeed, and the new picture must read back. A new
// case needs just a name and a function that changes the file at path.
TEST(DiskCacheTest, ForeignFilesAreMissesThatTheNextStoreReplacesNeverFollows) {
  const struct {
    const char* what;
    // Turns the good file at path into the foreign one; elsewhere is a folder outside.
    std::function<void(const std::string& path, const std::string& elsewhere)> make;
  } cases[] = {
      {"a link to a good picture",
       [](const std::string& path, const std::string& elsewhere) {
         // The target is a valid picture for this very key, so the link itself has to be the
         // ground for the miss.
         ASSERT_EQ(rename(path.c_str(), (elsewhere + "/target").c_str()), 0);
         ASSERT_EQ(symlink((elsewhere + "/target").c_str(), path.c_str()), 0);
       }},
      {"cut short by one byte",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(
             truncate(path.c_str(), static_cast<off_t>(testsupport::readFile(path).size() - 1)), 0);
       }},
      {"one byte too long",
       [](const std::string& path, const std::string&) {
         testsupport::writeFile(path, testsupport::readFile(path) + "x");
       }},
      {"empty",
       [](const std::string& path, const std::string&) { testsupport::writeFile(path, ""); }},
      {"another version's",
       [](const std::string& path, const std::string&) {
         std::string text = testsupport::readFile(path);
         // Replaces ten characters by ten, so the file keeps its length and the version alone is
         // wrong.
         text.replace(text.find("picture 2 "), 10, "picture 3 ");
         testsupport::writeFile(path, text);
       }},
      {"the last version's, in 24-bit RGB",
       [](const std::string& path, const std::string&) {
         const std::string keyed = keyText(key());
         // Builds a file that agrees with itself: the size, the length of the key text, the right
         // key, then 7 * 5 * 3 = 105 pixel bytes. It has to be turned down for its format, not for
         // a damaged header.
         std::string text = "marvot picture 1\n" + std::to_string(kWidth) + " " +
                            std::to_string(kHeight) + " " + std::to_string(keyed.size()) + "\n" +
                            keyed;
         text.append(static_cast<size_t>(kWidth) * kHeight * 3, '\x40');
         testsupport::writeFile(path, text);
       }},
      {"the other byte order's",
       [](const std::string& path, const std::string&) {
         std::string text = testsupport::readFile(path);
         const size_t order =
             text.find(" le\n") != std::string::npos ? text.find(" le\n") : text.find(" be\n");
         // Both marks are four characters long, so the length stays right and the byte order is
         // the one difference.
         text.replace(order, 4, text.compare(order, 4, " le\n") == 0 ? " be\n" : " le\n");
         testsupport::writeFile(path, text);
       }},
      {"another key's under this name",
       [](const std::string& path, const std::string& elsewhere) {
         // A complete picture that matches its own key, moved under the name of another. The file
         // name is therefore not enough for a hit; the key stored inside has to be compared.
         ASSERT_TRUE(
             storeCachedPicture(elsewhere, key("/pictures/hill.jpg"), pattern(9).get(), 1 << 20));
         ASSERT_EQ(rename(onlyPicture(elsewhere).c_str(), path.c_str()), 0);
       }},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         // Opening a FIFO for reading in the plain way blocks until a writer comes, so a lookup
         // that did so would hang here instead of missing.
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir / "marvot", elsewhere = dir / "elsewhere";
    // Must be private, since one case stores a picture in it and a folder open to others is
    // refused.
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const PixbufPtr good = pattern(3);
    ASSERT_TRUE(storeCachedPicture(folder, key(), good.get(), 1 << 20));
    const std::string path = onlyPicture(folder);
    ASSERT_FALSE(path.empty());
    c.make(path, elsewhere);
    // Taken after the file was spoiled, because two cases move files through this folder, and
    // before any lookup or store, so that whatever changes afterwards is the cache's doing.
    const std::vector<std::string> outside = testsupport::folderEntries(elsewhere);
    std::vector<std::string> outsideText;
    for (const std::string& name : outside)
      outsideText.push_back(testsupport::readFile(elsewhere + "/" + name));

    EXPECT_FALSE(readCachedPicture(folder, key(), kWidth, kHeight));
    EXPECT_FALSE(holdsCachedPicture(folder, key(), kWidth, kHeight));
    CachedPixels kept;
    EXPECT_FALSE(openCachedPixels(folder, key(), kWidth, kHeight, kept));
    // Another seed than the good picture's, so that reading the old pixels again cannot pass for a
    // successful replacement.
    const PixbufPtr fresh = pattern(4);
    ASSERT_TRUE(storeCachedPicture(folder, key(), fresh.get(), 1 << 20));
    struct stat info;
    // lstat and not stat: a store that wrote through the link would leave a link here, and stat
    // would report its regular target.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    const PixbufPtr read = readCachedPicture(folder, key(), kWidth, kHeight);
    ASSERT_TRUE(read);
    EXPECT_TRUE(samePixels(read.get(), fresh.get()));
    // Nothing outside the folder was written through the link.
    EXPECT_EQ(testsupport::folderEntries(elsewhere), outside);
    for (size_t i = 0; i < outside.size(); ++i)
      EXPECT_EQ(testsupport::readFile(elsewhere + "/" + outside[i]), outsideText[i]);
  }
}

TEST(DiskCacheTest, AFolderThatIsALinkOrOpenToOthersIsNeverUsed) {
  TempDir dir;
  const std::string real = dir / "real";
  ASSERT_TRUE(storeCachedPicture(real, key(), pattern(5).get(), 1 << 20));
  const std::string linked = dir / "linked";
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(readCachedPicture(linked, key(), kWidth, kHeight));
  EXPECT_FALSE(storeCachedPicture(linked, key("/pictures/other.jpg"), pattern(6).get(), 1 << 20));
  // Still one entry: the refused store left neither a picture nor a temporary file in the folder
  // behind the link.
  EXPECT_EQ(testsupport::folderEntries(real).size(), 1u);

  // The folder holds a good picture for this key, so the miss that follows comes from the
  // permissions alone.
  ASSERT_EQ(chmod(real.c_str(), 0777), 0);
  EXPECT_FALSE(readCachedPicture(real, key(), kWidth, kHeight));
  EXPECT_FALSE(storeCachedPicture(real, key("/pictures/other.jpg"), pattern(6).get(), 1 << 20));
}

TEST(DiskCacheTest, TheBudgetGivesUpThePicturesUsedLongestAgo) {
  TempDir dir;
  const std::string folder = dir / "marvot";
  ASSERT_TRUE(storeCachedPicture(folder, key("/a"), pattern(1).get(), 1 << 20));
  const std::string onePicture = onlyPicture(folder);
  struct stat info;
  ASSERT_EQ(stat(onePicture.c_str(), &info), 0);
  // The 16 bytes are slack on top of one file. With a one-page header a file has 4096 + 140 = 4236
  // bytes, so the doubled budget is 8504: room for two files (8472) but not for three (12708). The
  // keys below are equally long, so the files are alike in size.
  const size_t pictureBytes = static_cast<size_t>(info.st_size) + 16;
  ASSERT_TRUE(storeCachedPicture(folder, key("/b"), pattern(2).get(), 2 * pictureBytes));
  // a was used after b, so b is the one used longest ago.
  const std::string a = onePicture;
  std::string b;
  for (const std::string& name : testsupport::folderEntries(folder))
    if (folder + "/" + name != a) b = folder + "/" + name;
  // Both times are set by hand, a at 200 seconds ago and b at 100, so the order needs no sleeping
  // and no fine file clock. As it stands a would go first; the read below has to renew its time
  // for b to be the one given up.
  const timespec older[2] = {{time(nullptr) - 200, 0}, {time(nullptr) - 200, 0}};
  const timespec old[2] = {{time(nullptr) - 100, 0}, {time(nullptr) - 100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), older, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), old, 0), 0);
  ASSERT_TRUE(readCachedPicture(folder, key("/a"), kWidth, kHeight));

  ASSERT_TRUE(storeCachedPicture(folder, key("/c"), pattern(3).get(), 2 * pictureBytes));
  EXPECT_TRUE(holdsCachedPicture(folder, key("/a"), kWidth, kHeight));
  EXPECT_FALSE(holdsCachedPicture(folder, key("/b"), kWidth, kHeight));
  EXPECT_TRUE(holdsCachedPicture(folder, key("/c"), kWidth, kHeight));

  // A smaller budget keeps the newest alone; one too small for a picture keeps none.
  ASSERT_TRUE(storeCachedPicture(folder, key("/d"), pattern(4).get(), pictureBytes));
  EXPECT_EQ(testsupport::folderEntries(folder).size(), 1u);
  EXPECT_TRUE(holdsCachedPicture(folder, key("/d"), kWidth, kHeight));
  // A store that cannot fit its own picture reports failure, yet the budget is still applied: d,
  // which no longer fits either, is gone as well.
  EXPECT_FALSE(storeCachedPicture(folder, key("/e"), pattern(5).get(), pictureBytes / 2));
  EXPECT_TRUE(testsupport::folderEntries(folder).empty());
}

TEST(DiskCacheTest, TheFolderFollowsTheBaseFoldersAbsolutePathsOnly) {
  const struct {
    const char* cacheHome;  // null: unset
    const char* home;
    std::string folder;
  } cases[] = {
      {"/var/cache/someone", "/home/someone", "/var/cache/someone/marvot"},
      {nullptr, "/home/someone", "/home/someone/.cache/marvot"},
      {"", "/home/someone", "/home/someone/.cache/marvot"},
      {"relative/cache", "/home/someone", "/home/someone/.cache/marvot"},
      {nullptr, "relative", ""},
  };
  for (const auto& c : cases) {
    const std::string cacheHome = c.cacheHome ? c.cacheHome : "", home = c.home;
    // A null pointer unsets the variable, while a pointer to an empty string sets it to nothing.
    // The table has a case for each, and both must fall back to the home folder. When that is
    // relative too, the result is an empty path.
    testsupport::ScopedEnv cacheEnv("XDG_CACHE_HOME", c.cacheHome ? &cacheHome : nullptr);
    testsupport::ScopedEnv homeEnv("HOME", home);
    EXPECT_EQ(diskCacheFolder(), c.folder) << (c.cacheHome ? c.cacheHome : "(unset)");
  }
}

TEST(DiskCacheTest, TheBudgetIsASettingInWholeMiB) {
  const struct {
    std::string settings;
    size_t mib;
  } cases[] = {
      {"Run=on\n", kDefaultDiskCacheMiB},
      {"Run=on\nDiskCacheMiB=64\n", 64},
      {"DiskCacheMiB=0\n", 0},
      {"DiskCacheMiB=lots\n", kDefaultDiskCacheMiB},
      {"DiskCacheMiB=999999\n", 65536},
      // The server's budget is another setting.
      {"CacheMiB=16\n", kDefaultDiskCacheMiB},
  };
  // A shift by 20 turns MiB into bytes: 64 becomes 67108864. A value that is no number gives the
  // default, 0 stays 0, and 999999 is held at 65536.
  for (const auto& c : cases) EXPECT_EQ(diskCacheBudgetOf(c.settings), c.mib << 20) << c.settings;
  // The reverse mix-up: "CacheMiB=16" is the tail of this line, so a search for the name anywhere
  // in the text would wrongly find 16.
  EXPECT_EQ(cacheBudgetOf("DiskCacheMiB=16\n"), kDefaultCacheMiB << 20);
}

}  // namespace
}  // namespace marvot
