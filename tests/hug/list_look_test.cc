// A list shows its rows exactly as a plain autosized tree view of the same size
// does: column width, row heights and horizontal scrolling, whatever the rows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hug/hug.h"
#include "tests/hug/hug_test_support.h"

namespace {

struct Look {
  int columnWidth;
  int hUpper;
  bool hBar;
  std::vector<int> rowTops;
  std::vector<int> rowHeights;
  bool operator==(const Look& o) const {
    return columnWidth == o.columnWidth && hUpper == o.hUpper && hBar == o.hBar &&
           rowTops == o.rowTops && rowHeights == o.rowHeights;
  }
};

std::ostream& operator<<(std::ostream& out, const Look& l) {
  out << "column " << l.columnWidth << ", h-range " << l.hUpper << (l.hBar ? ", h-bar" : "");
  for (size_t i = 0; i < l.rowTops.size(); ++i)
    out << " [" << l.rowTops[i] << "+" << l.rowHeights[i] << "]";
  return out;
}

Look lookOf(GtkWidget* scrolled) {
  GtkTreeView* view = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scrolled)));
  Look look{};
  look.columnWidth = gtk_tree_view_column_get_width(gtk_tree_view_get_column(view, 0));
  GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
  look.hUpper = static_cast<int>(gtk_adjustment_get_upper(h));
  look.hBar =
      gtk_widget_get_visible(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scrolled)));
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  for (int row = 0; row < gtk_tree_model_iter_n_children(model, nullptr); ++row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area;
    gtk_tree_view_get_background_area(view, path, nullptr, &area);
    gtk_tree_path_free(path);
    look.rowTops.push_back(area.y);
    look.rowHeights.push_back(area.height);
  }
  return look;
}

// The same widgets as LIST, left to the toolkit's own sizing.
GtkWidget* referenceList(GtkListStore** store) {
  *store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(*store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                              gtk_tree_view_column_new_with_attributes(
                                  "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_ETCHED_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  return scrolled;
}

struct RowsCase {
  const char* name;
  const char* font;
  std::vector<std::string> rows;  // "" empties both lists; the rows left hold a plain one
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class ListLook : public ::testing::TestWithParam<RowsCase> {};

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Whether a row is as tall as a plain one depends on the fonts installed (a CJK
// font may fit its glyphs into the Latin line), so the list may keep fixed
// heights exactly when the reference, measuring every row, found them all equal.
bool equalHeights(const Look& look) {
  for (int height : look.rowHeights)
    if (height != look.rowHeights.front()) return false;
  return true;
}

// The list and the reference side by side, both given rows; attachFirst false
// fills them before they are in the window and take its styles.
void compareWithReference(const std::vector<std::string>& rows, bool attachFirst) {
  hug::Handle window = hug::WINDOW("look", 800, 530);
  hug::Handle list = hug::LIST(290, 176);
  GtkListStore* store = nullptr;
  GtkWidget* reference = referenceList(&store);
  gtk_widget_set_size_request(reference, hug::pixels(290), hug::pixels(176));
  auto attach = [&] {
    hug::ATTACH(window, list, 5, 40);
    gtk_fixed_put(GTK_FIXED(gtk_bin_get_child(GTK_BIN(hug::outerWidgetOf(window)))), reference,
                  hug::pixels(400), hug::pixels(40));
    gtk_widget_show_all(reference);
  };
  if (attachFirst) attach();
  for (const std::string& row : rows) {
    hug::TEXT(list, row);
    if (row.empty()) {
      gtk_list_store_clear(store);
    } else {
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(store, &iter, -1, 0, row.c_str(), -1);
    }
  }
  if (!attachFirst) attach();
  ASSERT_TRUE(hugtest::waitMapped(reference));
  hugtest::pumpEvents();
  const Look expected = lookOf(reference);
  EXPECT_EQ(lookOf(hug::outerWidgetOf(list)), expected);
  EXPECT_EQ(gtk_tree_view_get_fixed_height_mode(GTK_TREE_VIEW(hug::gtkWidgetOf(list))),
            equalHeights(expected));
}

TEST_P(ListLook, MatchesAnAutosizedTreeView) {
  const RowsCase& c = GetParam();
  hugtest::Toolkit toolkit(c.font);
  compareWithReference(c.rows, true);
}

const std::string kLong = repeated("Wide wallpaper name ", 4) + ".png";
const std::string kNearWidth = repeated("m", 30) + ".jpg";

INSTANTIATE_TEST_SUITE_P(
    Rows, ListLook,
    ::testing::Values(
        RowsCase{"ShortNames", "Sans 10", {"a.png", "wallpaper 01.jpg", " * *", "b"}},
        RowsCase{"LongerThanTheList", "Sans 10", {"a.png", kLong, "b.png"}},
        RowsCase{"KerningPairs", "Sans 10", {repeated("AVTeWAy.", 8)}},
        RowsCase{"AboutTheListsWidth", "Sans 10", {kNearWidth, kNearWidth + "x", "c"}},
        RowsCase{"AccentedLatin", "Sans 10", {"café.png", "Übersicht " + kLong}},
        RowsCase{"TwoLines", "Sans 10", {"a.png", "two\nlines.png", "c.png"}},
        RowsCase{"OtherScript", "Sans 10", {"a.png", "\xe6\xbc\xa2\xe5\xad\x97.png", "b"}},
        RowsCase{"EmptiedAfterTallRows", "Sans 10", {"two\nlines", "", "a.png", kLong}},
        RowsCase{"Emptied", "Sans 10", {kLong, "", "a.png"}},
        RowsCase{"LargerFont", "Sans 12", {"a.png", kLong, kNearWidth}}),
    [](const ::testing::TestParamInfo<RowsCase>& param) { return std::string(param.param.name); });

TEST(ListLook, FollowsATreeViewFontGivenWhenItJoinsTheWindow) {
  hugtest::Toolkit toolkit("Sans 10",
                           "style \"big\" { font_name = \"Sans 16\" }\n"
                           "widget_class \"*GtkTreeView\" style \"big\"\n");
  compareWithReference({"a.png", kLong, kNearWidth}, false);
}

}  // namespace
