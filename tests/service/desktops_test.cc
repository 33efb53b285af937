// Which desktop a command line names, and which entry a desktop shows.
#include <gtest/gtest.h>

#include "service/core/desktop_choice.h"

namespace {

// Feeds hand-made data to two lookups: chooseDesktop picks a desktop index from the arguments,
// falling back to the current one when nothing matches, and entryIndexFor maps that kind of index
// to a list entry.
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
  // Both "my desk" and "your desk" end in "desk": with desktop 2 current the first match, 3, was
  // chosen.
  desktops.current = 4;
  EXPECT_EQ(marvot::chooseDesktop(desktops, {"desk"}), 4) << "the current desktop wins";
}

TEST(Desktops, DesktopNumberModuloEntries) {
  EXPECT_EQ(marvot::entryIndexFor(0, 3), 0u);
  // 4 % 3 = 1, so the list starts over.
  EXPECT_EQ(marvot::entryIndexFor(4, 3), 1u);
  EXPECT_EQ(marvot::entryIndexFor(5, 1), 0u);
}

}  // namespace
