/*
 * Checks the wallpaper list, whose lines read "mode : image" with # starting a comment, and the
 * Run switch, read from shell-style assignments. listFileText puts a comment header before the
 * entries and parsing skips it, so a written list reads back unchanged.
 */
#include "common/wallpaper_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace common {
namespace {

struct ListCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> entries;  // mode, image
};

TEST(WallpaperList, KeepsEntriesAndSplitsAtTheFirstSeparator) {
  // The first " : " splits a line and later ones belong to the path. A line without it becomes an
  // entry with the whole line as mode and no image. Empty lines are dropped, but one holding just
  // a carriage return counts as an empty entry, which keeps the numbering of those after it.
  const ListCase cases[] = {
      {"\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n\n", {}},
      {"#Tile : /x.png\n\nScale : /a.png\n Center : /b.png\n",
       {{"Scale", "/a.png"}, {"Center", "/b.png"}}},
      {"Tile : /my pics/a : b.png", {{"Tile", "/my pics/a : b.png"}}},
      {"Stretch : /a.png\r\n\r\nScale : /b.png\r\n",
       {{"Stretch", "/a.png"}, {"", ""}, {"Scale", "/b.png"}}},
      {"Scale:/a.png\n# Center : /b.png\n", {{"Scale:/a.png", ""}}},
      // The editor trims the list's outer ends, so these are not entries for it
      // and must not shift the service's count either.
      {" \t\nScale : /a.png\n  \n", {{"Scale", "/a.png"}}},
      {"  #Tile : /x.png\nScale : /a.png\n", {{"Scale", "/a.png"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : parseWallpaperList(c.text)) got.emplace_back(entry.mode, entry.image);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

TEST(WallpaperList, WrittenListReadsBackEntryForEntry) {
  const std::string list = "Scale : /a.png\n Center : /my pics/b.png\nTile : /c : d.png";
  const std::string text = listFileText(list);
  EXPECT_EQ(text,
            "\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n" +
                list + "\n");
  EXPECT_EQ(listEntries(text), list);
  const std::vector<Entry> entries = parseWallpaperList(text);
  ASSERT_EQ(entries.size(), 3u);
  // line keeps the leading blank that mode and image lose.
  EXPECT_EQ(entries[1].line, " Center : /my pics/b.png");
  EXPECT_EQ(entries[1].image, "/my pics/b.png");
  EXPECT_EQ(entries[2].image, "/c : d.png");
}

TEST(WallpaperList, ImagePathIsTextAfterTheFirstSeparatorElseAfterTheLastBlank) {
  // Without " : " the text after the last blank is taken, so "Scale :/home/my pics/a.png" gives
  // "pics/a.png", and a line without blanks comes back whole. One carriage return at the end is
  // dropped, a second one stays.
  const std::pair<const char*, const char*> cases[] = {
      {"Center : /home/u/my pics/d.png", "/home/u/my pics/d.png"},
      {"Tile : /my pics/a : b.png", "/my pics/a : b.png"},
      {" Scale : /a.png", "/a.png"},
      {"Scale : /a.png\r", "/a.png"},
      {"Scale : /a.png\r\r", "/a.png\r"},
      {"Scale : ", ""},
      {"Scale :/home/my pics/a.png", "pics/a.png"},
      {"Tile:/pics/a.png", "Tile:/pics/a.png"},
      {"", ""},
  };
  for (const auto& [entry, image] : cases) EXPECT_EQ(entryImagePath(entry), image) << entry;
}

TEST(WallpaperList, ReadingNamesTheFileAndTheReason) {
  testsupport::TempDir dir;
  std::vector<Entry> entries;
  std::string error;
  EXPECT_FALSE(readWallpaperList(dir / "none.lst", entries, error));
  EXPECT_EQ(error, "cannot read " + dir / "none.lst" + ": No such file or directory");
  // A folder exists but cannot be read as a list, so it gets its own reason.
  EXPECT_FALSE(readWallpaperList(dir.path(), entries, error));
  EXPECT_EQ(error, "cannot read " + dir.path() + ": Not a regular file");
  testsupport::writeFile(dir / "a.lst", listFileText("Tile : /t.png"));
  ASSERT_TRUE(readWallpaperList(dir / "a.lst", entries, error));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mode, "Tile");
}

TEST(RunSwitch, ValueOfTheLastRunAssignmentReadAsData) {
  // An assignment counts at the start of a line, blanks before it allowed, with no blank around
  // the equals sign; "echo Run=off" is none. The value ends at a blank or semicolon, loses its
  // quotes and keeps its case. Nothing is executed: "$(echo off)" comes back as text. A quote left
  // open gives an empty value.
  const std::pair<const char*, const char*> cases[] = {
      {"Run=on\n", "on"},
      {"Run=\"on\"\n", "on"},
      {"Run='off'\n", "off"},
      {"Run=off\nRun=on\n", "on"},
      {"Delay=3\nRun=off\nMode=x\n", "off"},
      {"  Run=off\n", "off"},
      {"Run=on # switched on by hand\n", "on"},
      {"Run=on;\n", "on"},
      {"Run=off\r\n", "off"},
      {"Run=OFF\n", "OFF"},
      {"Run=\n", ""},
      {"sleep 20 &\necho Run=off\nRun=on\n", "on"},
      {"Run=\"$(echo off)\"\n", "$(echo off)"},
      {"XRun=off\nRun = off\n", ""},
      {"", ""},
      {"Color=blue\n", ""},
      {"Run=on ; sleep 20\n", "on"},
      {"Run='on\n", ""},
      {"# Run=on\nrun=on\necho Run=on\n", ""},
      {"Run=on\n$(touch x)\n`reboot`\n", "on"},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(runSwitch(text), value) << text;
}

}  // namespace
}  // namespace common
