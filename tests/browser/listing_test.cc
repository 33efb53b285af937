/*
 * Checks how sepDirsFiles() turns a folder into the two global lists DIRs and FILEs, and how
 * options() thins FILEs by the letter in Filter. The listing tests set dflPath and Filter, make
 * the call, then read the lists, counters, flag and path back from the browser namespace. That
 * state outlives a test, so resetState() gives a clean start where one is needed. The lists hold
 * NUL-ended names; shown() and nulEnded() convert between that form and the readable one in the
 * tables.
 */
#include "browser/listing.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "browser/state.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedCwd;

using testsupport::TempDir;
using testsupport::writeFile;

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// The target text is stored as given, whether or not it exists; a relative one is resolved from
// the link's own folder, not from the working directory.
void makeLink(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

void makeFiles(const std::string& folder, const std::vector<std::string>& names) {
  for (const auto& name : names) writeFile(folder + "/" + name, "x");
}

// The NUL-ended names of DIRs or FILEs as the cases write them: one per line, a line
// feed inside a name shown as "⏎"; a text without NUL as it is.
std::string shown(const std::string& names) {
  std::string text;
  for (const char c : names) text += c == '\n' ? "⏎" : c == '\0' ? "\n" : std::string(1, c);
  // Only a NUL became a line feed above, so one final separator goes and a second would stay
  // visible: names a and b give two lines without a trailing break.
  if (!text.empty() && text.back() == '\n' && names.back() == '\0') text.pop_back();
  return text;
}

// Names one per line, as the cases write them, into the list form.
std::string nulEnded(std::string lines) {
  for (char& c : lines)
    if (c == '\n') c = '\0';
  return lines;
}

// Folders for every edge case, made fresh for each test.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser::resetState();
    const std::string& root = tmp_.path();
    makeDir(tmp_ / "mixed");
    // "png" has no dot and still passes as an image, while "Sea.JPG" and "odd." do not; the name
    // with a leading dot must not be listed at all.
    makeFiles(tmp_ / "mixed",
              {"sea.jpg", "Sea.JPG", "notes.txt", "png", "archive.tar.gz", "odd.", ".hidden.png"});
    makeDir(tmp_ / "mixed/Holiday");
    makeDir(tmp_ / "mixed/.hiddendir");

    makeDir(tmp_ / "art");
    makeFiles(tmp_ / "art", {"cover.png"});
    makeDir(tmp_ / "links");
    makeLink(root + "/art", tmp_ / "links/pics");
    makeLink("pics", tmp_ / "links/chain");
    makeLink("../art", tmp_ / "links/up");
    makeLink("../art/cover.png", tmp_ / "links/cover");
    makeLink(root + "/art/cover.png", tmp_ / "links/abs.png");
    // Neither a dangling link nor the two that lead to each other can be resolved, so none of the
    // three may turn up in a list.
    makeLink("missing.png", tmp_ / "links/dangling.png");
    makeLink("loopB.png", tmp_ / "links/loopA.png");
    makeLink("loopA.png", tmp_ / "links/loopB.png");
    makeLink("../art", tmp_ / "links/.hiddenlink");
    if (mkfifo((tmp_ / "links/fifo").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");

    // The kernel resolves both links (x leads to L1, L1 to the file "x\n"), but
    // the trimmed link text of L1 names x again.
    makeDir(tmp_ / "cycle");
    makeFiles(tmp_ / "cycle", {"x\n"});
    makeLink("x\n", tmp_ / "cycle/L1");
    makeLink("L1", tmp_ / "cycle/x");

    makeDir(tmp_ / "odd");
    // A shell that expanded the third name would create "pwned", which EdgeCases looks for. The
    // last name has the extension "png xpm", with a blank in it like those between the entries of
    // the extension list.
    makeFiles(tmp_ / "odd", {"two words.png", "it's \"q\".png", "$(touch pwned).png", "-l.png",
                             "new\nline.png", "photo.png xpm"});
    makeDir(tmp_ / "odd/-dir");
    makeFiles(tmp_ / "odd/-dir", {"x.png"});
    makeLink("x.png", tmp_ / "odd/-dir/-img");

    makeDir(tmp_ / "empty");
    makeDir(tmp_ / "onlyhidden");
    makeFiles(tmp_ / "onlyhidden", {".a.png"});
  }

  TempDir tmp_;
  // Byte order puts capitals first, so "Sea.JPG" comes before "archive.tar.gz" in the expected
  // lists.
  testsupport::ScopedEnv locale_{"LC_ALL", "C"};
};

struct ListingCase {
  const char* what;
  std::string path;  // "{root}" stands for the test's folder
  std::string cwd;   // under the test's folder; empty for the folder itself
  std::string filter;
  std::string dirs;  // "(kept)" when the lists must stay as they were
  std::string files;
  // 1 goes with kept lists and an unchanged path, 0 with rewritten lists and a path that ends in a
  // slash.
  int eFlg;
  std::string pathAfter;
};

// Replaces the first mark only; a text without one, such as the relative "-dir", comes back
// unchanged. With root "/t", "{root}/mixed" gives "/t/mixed".
std::string expand(const std::string& text, const std::string& root) {
  const std::string mark = "{root}";
  const size_t at = text.find(mark);
  return at == std::string::npos ? text : text.substr(0, at) + root + text.substr(at + mark.size());
}

TEST_F(ListingTest, EdgeCases) {
  const std::string kept = "(kept)";
  // "i" selects images, while a letter without a table, such as "x" or "I", lets every file
  // through. A regular file given as path does not count as a failure: the flag stays 0 and both
  // lists end up empty, unlike with a missing folder.
  const std::vector<ListingCase> cases = {
      {"images among other files", "{root}/mixed", "", "i", "Holiday", "png\nsea.jpg", 0,
       "{root}/mixed/"},
      {"a letter outside the table keeps every file", "{root}/mixed", "", "x", "Holiday",
       "Sea.JPG\narchive.tar.gz\nnotes.txt\nodd.\npng\nsea.jpg", 0, "{root}/mixed/"},
      {"letters compare whole and case-sensitively", "{root}/mixed/", "", "I", "Holiday",
       "Sea.JPG\narchive.tar.gz\nnotes.txt\nodd.\npng\nsea.jpg", 0, "{root}/mixed/"},
      {"links to folders, relative links, dangling links and loops", "{root}/links", "", "i",
       "chain\npics\nup", "abs.png", 0, "{root}/links/"},
      {"links keep their own names; a FIFO is a file", "{root}/links", "", "x", "chain\npics\nup",
       "abs.png\ncover\nfifo", 0, "{root}/links/"},
      {"links that only cycle through trimmed text are left out", "{root}/cycle", "", "x", "", "x⏎",
       0, "{root}/cycle/"},
      {"blanks, quotes, $(...), a leading - and a line feed", "{root}/odd", "", "i", "-dir",
       "$(touch pwned).png\n-l.png\nit's \"q\".png\nnew⏎line.png\nphoto.png xpm\ntwo words.png", 0,
       "{root}/odd/"},
      {"a relative path and a link, both beginning with -", "-dir", "odd", "x", "", "-img\nx.png",
       0, "-dir/"},
      {"an empty folder", "{root}/empty", "", "i", kept, kept, 1, "{root}/empty"},
      {"a folder of hidden names only", "{root}/onlyhidden", "", "x", kept, kept, 1,
       "{root}/onlyhidden"},
      {"a missing folder", "{root}/gone", "", "i", kept, kept, 1, "{root}/gone"},
      {"a regular file as path", "{root}/mixed/sea.jpg", "", "i", "", "", 0,
       "{root}/mixed/sea.jpg/"},
      {"the empty path", "", "", "i", kept, kept, 1, ""},
  };
  const std::string root = tmp_.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCwd cwd(c.cwd.empty() ? root : root + "/" + c.cwd);
    browser::dflPath = expand(c.path, root);
    browser::Filter = c.filter;
    // The mark tells lists left alone from lists emptied, which an empty start could not.
    browser::DIRs = kept;
    browser::FILEs = kept;
    browser::eFlg = 0;
    browser::sepDirsFiles();
    EXPECT_EQ(shown(browser::DIRs), c.dirs);
    EXPECT_EQ(shown(browser::FILEs), c.files);
    EXPECT_EQ(browser::eFlg, c.eFlg);
    EXPECT_EQ(browser::dflPath, expand(c.pathAfter, root));
  }
  EXPECT_FALSE(testsupport::exists(tmp_ / "pwned"));
  EXPECT_FALSE(testsupport::exists(tmp_ / "odd/pwned"));
}

TEST_F(ListingTest, CountsEntriesAndFilteredPieces) {
  browser::dflPath = tmp_ / "mixed";
  browser::Filter = "i";
  browser::sepDirsFiles();
  EXPECT_EQ(browser::itemSZ, 7);  // six files and Holiday; hidden names are not listed
  // The count covers the pieces examined, not the two names, png and sea.jpg, that the filter
  // keeps.
  EXPECT_EQ(browser::fSZ, 7);     // six files and the empty piece after the last NUL
}

// GNU ls quotes names even into a pipe under some QUOTING_STYLE values; the
// names must come as they are whatever the user's ls settings.
TEST_F(ListingTest, NamesStayLiteralWhateverTheLsSettings) {
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"QUOTING_STYLE", "shell-always"},
      {"QUOTING_STYLE", "shell"},
      {"QUOTING_STYLE", "shell-escape"},
      {"QUOTING_STYLE", "escape"},
      {"QUOTING_STYLE", "c"},
      {"QUOTING_STYLE", "locale"},
      {"LS_COLORS", "*.png=01;35"},
      {"COLUMNS", "10"},
      {"TABSIZE", "1"},
      {"BLOCK_SIZE", "1"},
      {"TIME_STYLE", "+%s"},
      {"POSIXLY_CORRECT", "1"},
  };
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    testsupport::ScopedEnv setting(name, value);
    browser::dflPath = tmp_ / "odd";
    // With "x" no file is dropped, so a quoted name shows up as a changed text and not merely as a
    // missing one.
    browser::Filter = "x";
    browser::sepDirsFiles();
    EXPECT_EQ(shown(browser::DIRs), "-dir");
    EXPECT_EQ(
        shown(browser::FILEs),
        "$(touch pwned).png\n-l.png\nit's \"q\".png\nnew⏎line.png\nphoto.png xpm\ntwo words.png");
  }
}

TEST(ListingOrder, FollowsSortInTheLocale) {
  struct Case {
    const char* locale;
    const char* dirs;
    const char* files;
  };
  // en_US.UTF-8 is generated by scripts/install-deps when the system lacks it.
  const Case cases[] = {
      {"C", "A\nB\na\nb", "A.png\nB.png\nZ.png\n_x.png\na.png\nb.png"},
      {"en_US.UTF-8", "a\nA\nb\nB", "a.png\nA.png\nb.png\nB.png\n_x.png\nZ.png"},
  };
  // Only tests that the locale can be loaded, without changing the process's own; a missing one
  // might otherwise show up merely as a wrong order.
  const locale_t utf8 = newlocale(LC_COLLATE_MASK, "en_US.UTF-8", nullptr);
  ASSERT_NE(utf8, nullptr) << "the en_US.UTF-8 locale is missing; scripts/install-deps makes it";
  freelocale(utf8);
  TempDir tmp;
  // The names tell the two orders apart: by bytes "_" falls between "Z" and "a", while en_US puts
  // a small letter before its capital and places "_x.png" by its x, between B and Z.
  makeFiles(tmp.path(), {"b.png", "A.png", "a.png", "B.png", "_x.png", "Z.png"});
  for (const char* name : {"b", "A", "a", "B"}) makeDir(tmp / name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    testsupport::ScopedEnv locale("LC_ALL", c.locale);
    browser::resetState();
    browser::dflPath = tmp.path();
    browser::Filter = "i";
    browser::sepDirsFiles();
    EXPECT_EQ(shown(browser::DIRs), c.dirs);
    EXPECT_EQ(shown(browser::FILEs), c.files);
  }
}

TEST(TypeFilter, KeepsNamesByTheirLastExtension) {
  struct Case {
    const char* filter;
    const char* files;
    const char* kept;
    int pieces;
  };
  // The counts include the empty piece after the last NUL, so the eight names of the first row
  // give 9. There "c.tiff" goes because the list has only "tif", and "e.tar.gz" because only "gz"
  // counts. "photo.png xpm" stays since "png xpm" stands in the list as running text; "xpm png"
  // does not.
  const Case cases[] = {
      {"i", "a.jpeg\nb.JPG\nc.tiff\nd.tif\ne.tar.gz\nf.gz.png\nsvg\ng.\n",
       "a.jpeg\nd.tif\nf.gz.png\nsvg\n", 9},
      {"i", "photo.png xpm\nphoto.xpm png\n", "photo.png xpm\n", 3},
      {"d", "a.docx\nb.htm\nc.md\nd.csv\n", "a.docx\nb.htm\nd.csv\n", 5},
      {"a", "a.m4a\nb.mpa\nc.mp2\nd.opus\ne.midi\n", "a.m4a\nb.mpa\nc.mp2\ne.midi\n", 6},
      {"v", "a.mpeg-1\nb.mpa\nc.mp2\nd.mkv\ne.qt\n", "a.mpeg-1\nb.mpa\nc.mp2\ne.qt\n", 6},
      {"", "a.jpg\nb\n", "a.jpg\nb\n", -1},
      {"img", "a.jpg\nb\n", "a.jpg\nb\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + ": " + c.files);
    browser::resetState();
    // No count can give this value: if it is still there afterwards, nothing was counted, as with
    // the filters "" and "img".
    browser::fSZ = -1;
    browser::Filter = c.filter;
    browser::FILEs = nulEnded(c.files);
    browser::options();
    EXPECT_EQ(browser::FILEs, nulEnded(c.kept));
    EXPECT_EQ(browser::fSZ, c.pieces);
  }
}

TEST(TypeFilter, ExtensionListsAreExact) {
  EXPECT_STREQ(browser::extensionList("i"), " jpg jpeg png xpm svg ico bmp tif gif ");
  EXPECT_STREQ(browser::extensionList("d"), " txt pdf doc docx xml htm html pps ppt csv ");
  EXPECT_STREQ(browser::extensionList("a"),
               " mp3 mp2 wma ogg aac ac3 flac m4a wav m4a m4b m3u m1a mka mpa pcm midi mid m4p "
               "m4r ");
  EXPECT_STREQ(browser::extensionList("v"),
               " mp4 m4v ogm wmv wmx mpe mpeg mpg avi vob mov qt mpeg-1 mpeg-2 mp2v m2v m2s mpa "
               "mp2 m2a asf asx swf ");
  // Letters are case-sensitive, and an unknown one gives a null pointer, not an empty list.
  EXPECT_EQ(browser::extensionList("I"), nullptr);
}

}  // namespace
