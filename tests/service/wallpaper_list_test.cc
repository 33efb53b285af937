/*
 * Checks, on plain values, how the wallpaper list's text becomes pairs of mode and image, and how
 * a desktop is picked from the arguments and its number mapped to a list entry.
 */
#include "service/wallpaper_list.h"

#include <gtest/gtest.h>

#include "service/desktops.h"

namespace {

struct ListCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> entries;  // mode, image
};

// A colon separates only with spaces around it: "Scale:/a.png" becomes a mode with no image. An
// empty line gives no entry, while one holding just a carriage return gives an empty entry.
TEST(WallpaperList, KeepsEntriesAndSplitsAtTheFirstSeparator) {
  const ListCase cases[] = {
      {"\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n\n", {}},
      {"#Tile : /x.png\n\nScale : /a.png\n Center : /b.png\n",
       {{"Scale", "/a.png"}, {"Center", "/b.png"}}},
      {"Tile : /my pics/a : b.png", {{"Tile", "/my pics/a : b.png"}}},
      {"Stretch : /a.png\r\n\r\nScale : /b.png\r\n",
       {{"Stretch", "/a.png"}, {"", ""}, {"Scale", "/b.png"}}},
      {"Scale:/a.png\n# Center : /b.png\n", {{"Scale:/a.png", ""}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : marvot::parseWallpaperList(c.text))
      got.emplace_back(entry.mode, entry.image);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

// "desk" ends both name 3 and name 4: the lower wins unless the current desktop matches too. "two"
// is only a first word, so it falls back to the current desktop.
TEST(Desktops, ArgumentNamesADesktopByNameOrLastWord) {
  marvot::Desktops desktops;
  desktops.count = 5;
  desktops.current = 2;
  desktops.names = {"one", "two words", "three", "my desk", "your desk"};
  const struct {
    std::vector<std::string> arguments;
    long desktop;
  } cases[] = {
      {{}, 2},       {{"nothing"}, 2}, {{"one"}, 0},        {{"words"}, 1}, {{"two words"}, 1},
      {{"desk"}, 3}, {{"two"}, 2},     {{"x", "three"}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(marvot::chooseDesktop(desktops, c.arguments), c.desktop)
        << (c.arguments.empty() ? "" : c.arguments[0]);
  desktops.current = 4;
  EXPECT_EQ(marvot::chooseDesktop(desktops, {"desk"}), 4) << "the current desktop wins";
}

// Desktops past the end wrap round: 4 with three entries gives 1.
TEST(Desktops, DesktopNumberModuloEntries) {
  EXPECT_EQ(marvot::entryIndexFor(0, 3), 0u);
  EXPECT_EQ(marvot::entryIndexFor(4, 3), 1u);
  EXPECT_EQ(marvot::entryIndexFor(5, 1), 0u);
}

}  // namespace
