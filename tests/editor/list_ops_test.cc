/*
 * Checks DELNUM, UPNUM and DNNUM through one table, and ARGERR alone. The three take a text and a
 * line number counted from 0 and return the new text; for a number out of range the text comes
 * back unchanged and an error message goes to stdout. The test captures stdout around the call and
 * counts the messages, so a case that should be silent is proved silent too.
 */
#include "editor/list_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace editor {
namespace {

using LineOp = std::string (*)(const std::string&, int);

struct LineOpCase {
  const char* name;
  LineOp op;
  std::string text;
  int n;
  std::string expected;
  int messages;
};

// Short test names in listings.
void PrintTo(const LineOpCase& c, std::ostream* os) { *os << c.name; }

// Counts the copies of the message. The size check proves that nothing else was printed: one copy
// has 36 bytes, so two must give exactly 72.
int countMessages(const std::string& out) {
  const std::string message = "\n###  ERROR:  Incorrect arguments.\n\n";
  int count = 0;
  for (size_t at = out.find(message); at != std::string::npos; at = out.find(message, at + 1))
    ++count;
  EXPECT_EQ(out.size(), count * message.size()) << "unexpected output: " << out;
  return count;
}

class LineOpTest : public ::testing::TestWithParam<LineOpCase> {};

TEST_P(LineOpTest, GivesTextAndMessages) {
  const LineOpCase& c = GetParam();
  testing::internal::CaptureStdout();
  const std::string result = c.op(c.text, c.n);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(countMessages(out), c.messages);
}

const std::string abc = "a\nb\nc";

INSTANTIATE_TEST_SUITE_P(
    Table, LineOpTest,
    ::testing::Values(LineOpCase{"DelMiddle", DELNUM, abc, 1, "a\nc", 0},
                      LineOpCase{"DelFirst", DELNUM, abc, 0, "b\nc", 0},
                      LineOpCase{"DelLast", DELNUM, abc, 2, "a\nb", 0},
                      LineOpCase{"DelOnly", DELNUM, "a", 0, "", 0},
                      LineOpCase{"DelPastEnd", DELNUM, abc, 3, abc, 1},
                      LineOpCase{"DelEmpty", DELNUM, "", 0, "", 2},
                      LineOpCase{"DelNegative", DELNUM, abc, -1, abc, 1},
                      LineOpCase{"DelEmptyNegative", DELNUM, "", -1, "", 1},
                      LineOpCase{"UpLast", UPNUM, abc, 2, "a\nc\nb", 0},
                      LineOpCase{"UpSecond", UPNUM, abc, 1, "b\na\nc", 0},
                      LineOpCase{"UpFirst", UPNUM, abc, 0, abc, 0},
                      LineOpCase{"UpPastEnd", UPNUM, abc, 3, abc, 1},
                      LineOpCase{"UpNegative", UPNUM, abc, -1, abc, 1},
                      LineOpCase{"UpEmpty", UPNUM, "", 0, "", 2},
                      LineOpCase{"DownFirst", DNNUM, abc, 0, "b\na\nc", 0},
                      LineOpCase{"DownMiddle", DNNUM, abc, 1, "a\nc\nb", 0},
                      LineOpCase{"DownLast", DNNUM, abc, 2, abc, 0},
                      LineOpCase{"DownPastEnd", DNNUM, abc, 5, abc, 1},
                      LineOpCase{"DownEmpty", DNNUM, "", 0, "", 2},
                      // Lines keep their inner blanks; only the outer ends are trimmed.
                      LineOpCase{"DownKeepsBlanks", DNNUM, "Scale : /a b.png\n Tile : /c", 0,
                                 "Tile : /c\nScale : /a b.png", 0},
                      LineOpCase{"DelEmptyInner", DELNUM, "a\n\nb", 0, "b", 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ArgErrTest, PrintsOneLineBetweenEmptyLinesAndReturnsEmpty) {
  testing::internal::CaptureStdout();
  const std::string result = ARGERR();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n###  ERROR:  Incorrect arguments.\n\n");
  EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace editor
