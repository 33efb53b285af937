/*
 * Checks that trim strips blanks, tabs, carriage returns and line feeds from both ends and keeps
 * those inside the text.
 */
#include "common/trim.h"

#include <gtest/gtest.h>

TEST(Trim, RemovesOnlyOuterBlanksTabsAndLineEnds) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},           {" \t\r\n", ""}, {"a", "a"}, {"\r\n a b \t", "a b"}, {"a\r\nb", "a\r\nb"},
      {"\va\f", "\va\f"},  // only the four named characters count
  };
  for (const auto& c : cases) EXPECT_EQ(common::trim(c.text), c.expected) << '"' << c.text << '"';
}
