// When a list's handler runs, and what it sees from inside.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hug/hug.h"
#include "tests/hug/hug_test_support.h"

namespace {

// What the handler reads while it runs, kept because a later look at the list could give something
// else.
struct Seen {
  int get;
  std::string grab;
  int rows;
};

// The handler takes no argument, so the list it reads and the runs it records live outside the
// fixture.
hug::Handle list = 0;
std::vector<Seen> runs;

void recordRun() { runs.push_back({hug::GET(list), hug::GRAB(list), hugtest::rowCount(list)}); }

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // runs outlives each test's fixture and has to start empty. toolkit_ is a member, so INIT has
    // already run when SetUp makes the window.
    runs.clear();
    window_ = hug::WINDOW("lists", 400, 300);
    list = hug::LIST(200, 150);
    hug::ATTACH(window_, list, 10, 10);
    hug::CALLBACK(list, recordRun);
  }
  // Row n holds "row n", which lets a test work out the expected text from the row number.
  void fill(int rows) {
    for (int i = 0; i < rows; ++i) hug::TEXT(list, "row " + std::to_string(i));
  }
  hugtest::Toolkit toolkit_;
  hug::Handle window_ = 0;
};

struct SetCase {
  const char* name;
  int rows;
  int before;  // row selected first, -1 for none
  int n;
  bool runs;  // whether SET n runs the handler
  int after;  // GET afterwards
};

void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

class ListSet : public ListTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ListSet, RunsTheHandlerOnlyWhenAnExistingRowBecomesSelected) {
  const SetCase& c = GetParam();
  fill(c.rows);
  if (c.before >= 0) hug::SET(list, c.before);
  // Selecting the first row may have run the handler itself; only runs caused by the next SET
  // count. For AnotherRow, SET 1 is dropped here and SET 3 must leave one run that saw 3 and "row
  // 3".
  runs.clear();
  hug::SET(list, c.n);
  if (c.runs) {
    // Fatal, because the lines below index the first run.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].get, c.n);
    EXPECT_EQ(runs[0].grab, "row " + std::to_string(c.n));
  } else {
    EXPECT_TRUE(runs.empty());
  }
  // A refused SET keeps the old selection: with 3 rows, both 3 (one past the last) and -1 leave
  // row 1 selected, and an empty list stays at -1.
  EXPECT_EQ(hug::GET(list), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListSet,
                         ::testing::Values(SetCase{"FirstRowOfFresh", 3, -1, 0, true, 0},
                                           SetCase{"AnotherRow", 5, 1, 3, true, 3},
                                           SetCase{"TwoDigitRow", 12, -1, 11, true, 11},
                                           SetCase{"AlreadySelected", 3, 2, 2, false, 2},
                                           SetCase{"MissingRow", 3, 1, 3, false, 1},
                                           SetCase{"NegativeRow", 3, 1, -1, false, 1},
                                           SetCase{"EmptyList", 0, -1, 0, false, -1}),
                         [](const ::testing::TestParamInfo<SetCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(ListTest, EmptyingRunsTheHandlerOnceAfterTheRowsAreGone) {
  fill(6);
  hug::SET(list, 3);
  runs.clear();
  hug::TEXT(list, "");
  // One run for six rows: the handler is not called for each row removed, and it already finds no
  // selection and no rows.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].get, -1);
  EXPECT_EQ(runs[0].grab, "");
  EXPECT_EQ(runs[0].rows, 0);
}

TEST_F(ListTest, EmptyingWithoutSelectionOrAppendingRunsNothing) {
  fill(4);
  hug::TEXT(list, "");
  // The second emptying meets a list that has no rows at all.
  hug::TEXT(list, "");
  EXPECT_TRUE(runs.empty());
  fill(3);
  hug::SET(list, 1);
  runs.clear();
  hug::TEXT(list, "appended");
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(hug::GET(list), 1);
  EXPECT_EQ(hugtest::rowCount(list), 4);
}

// Blanks at the ends and markup characters must come back unchanged. Each SET moves to another
// row, so GRAB has to follow the selection.
TEST_F(ListTest, RowsKeepTheirTextAndOrder) {
  hug::TEXT(list, "Scale : /a b/c.png");
  hug::TEXT(list, "  blanks  ");
  hug::TEXT(list, "<b>&amp;</b>");
  const char* expected[] = {"Scale : /a b/c.png", "  blanks  ", "<b>&amp;</b>"};
  for (int row = 0; row < 3; ++row) {
    hug::SET(list, row);
    EXPECT_EQ(hug::GRAB(list), expected[row]);
  }
  EXPECT_EQ(hugtest::rowCount(list), 3);
}

// A handler that empties and refills its own list, as a directory list does on
// navigation, is entered once more from inside, then sees the new rows.
int nestedDepth = 0;
std::vector<int> depthsSeen;
void refill() {
  depthsSeen.push_back(nestedDepth);
  // The inner run stops here, so only the outer one refills and the list ends with three rows
  // rather than six.
  if (nestedDepth > 0) return;
  ++nestedDepth;
  hug::TEXT(list, "");
  for (int i = 0; i < 3; ++i) hug::TEXT(list, "new " + std::to_string(i));
  --nestedDepth;
}

TEST_F(ListTest, HandlerMayEmptyItsOwnList) {
  fill(5);
  hug::CALLBACK(list, refill);
  hug::SET(list, 4);
  EXPECT_EQ(depthsSeen, (std::vector<int>{0, 1}));
  // CALLBACK adds a handler and keeps the earlier one, so recordRun from SetUp still runs beside
  // refill. SET 4 gives the run that sees 4, and emptying the list inside refill gives the one
  // that sees -1.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].get, 4);
  EXPECT_EQ(runs[1].get, -1);
  EXPECT_EQ(hug::GET(list), -1);
  EXPECT_EQ(hugtest::rowCount(list), 3);
}

TEST_F(ListTest, ClicksRunTheHandlerOncePerChangeOfRow) {
  fill(5);
  hug::SET(list, 1);
  runs.clear();
  hugtest::clickRow(list, 1);  // already selected: nothing
  hugtest::clickRow(list, 3);
  // Clicks arrive in the order they were made, so once row 3 has run the handler, the click on row
  // 1 has been dealt with too. The first recorded run being 3 shows that it ran nothing.
  ASSERT_TRUE(testsupport::waitUntil(5000, [] {
    hugtest::pumpEvents();
    return !runs.empty();
  }));
  hugtest::clickRow(list, 3);  // again: nothing
  hugtest::clickRow(list, 0);
  ASSERT_TRUE(testsupport::waitUntil(5000, [] {
    hugtest::pumpEvents();
    return runs.size() >= 2;
  }));
  // Lets a surplus run still pending show up before the exact count is checked.
  hugtest::pumpEvents();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].get, 3);
  EXPECT_EQ(runs[0].grab, "row 3");
  EXPECT_EQ(runs[1].get, 0);
}

}  // namespace
