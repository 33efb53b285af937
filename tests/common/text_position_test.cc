/*
 * Checks text helpers that count positions from 1 and use 0 for not found.
 */
#include "common/text_position.h"

#include <gtest/gtest.h>

using namespace common;

TEST(TextPosition, SearchesCountFromOneAndGiveZeroWhenAbsent) {
  EXPECT_EQ(positionOf("a-o b-o c", "-o"), 2u);
  // Starting at 3 skips the match at 2 and finds the one at 6, still counted from the start of the
  // text.
  EXPECT_EQ(positionOf("a-o b-o c", "-o", 3), 6u);
  EXPECT_EQ(positionOf("abc", "x"), 0u);
  EXPECT_EQ(positionOf("abc", "c", 9), 0u);
  EXPECT_EQ(lastPositionOf("a b c", " "), 4u);
  EXPECT_EQ(lastPositionOf("abc", " "), 0u);
}

TEST(TextPosition, RestAndFirstCharsGiveTheWholeTextAtTheEdges) {
  // Position 0 acts like 1, and one past the end gives an empty string.
  EXPECT_EQ(restFrom("abc", 0), "abc");
  EXPECT_EQ(restFrom("abc", 1), "abc");
  EXPECT_EQ(restFrom("abc", 3), "c");
  EXPECT_EQ(restFrom("abc", 4), "");
  EXPECT_EQ(firstChars("abc", -1), "abc");
  EXPECT_EQ(firstChars("abc", 0), "");
  EXPECT_EQ(firstChars("abc", 2), "ab");
  EXPECT_EQ(firstChars("abc", 9), "abc");
}

TEST(TextPosition, AfterLastBlank) {
  EXPECT_EQ(afterLastBlank("Scale : /home/u/sea.jpg"), "/home/u/sea.jpg");
  // A blank inside the path cuts it short, as the last blank decides.
  EXPECT_EQ(afterLastBlank("Tile : /my pics/a.png"), "pics/a.png");
  EXPECT_EQ(afterLastBlank("noblank"), "noblank");
  EXPECT_EQ(afterLastBlank("ends "), "");
  EXPECT_EQ(afterLastBlank(""), "");
}
