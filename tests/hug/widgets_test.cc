// What TEXT, GET, SET, GRAB and the handlers do on each kind but the list.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hug/hug.h"
#include "tests/hug/hug_test_support.h"

namespace {

hug::Handle watched = 0;
std::vector<int> gets;           // GET of the watched widget inside each handler run
std::vector<std::string> grabs;  // GRAB of it

// Both vectors grow by one in each run, so the size of either is the number of runs.
void record() {
  gets.push_back(hug::GET(watched));
  grabs.push_back(hug::GRAB(watched));
}

class WidgetTest : public ::testing::Test {
 protected:
  // The recordings are globals that outlive a test, so they are emptied before the window and its
  // widgets are made.
  void SetUp() override {
    gets.clear();
    grabs.clear();
    window_ = hug::WINDOW("widgets", 400, 300);
  }
  // Makes widget the watched one, attached and with the recording handler.
  void watch(hug::Handle widget) {
    // Set before the handler is connected, so that record cannot read a widget of an earlier test.
    watched = widget;
    hug::ATTACH(window_, widget, 10, 10);
    hug::CALLBACK(widget, record);
  }
  hugtest::Toolkit toolkit_;
  hug::Handle window_ = 0;
};

// SET before, then SET value: runs tells whether the second one calls the handler, and after is
// the state read back.
struct CheckCase {
  int before;
  int value;
  bool runs;
  int after;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.before << " then " << c.value; }

class CheckSet : public WidgetTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckSet, RunsTheHandlerInsideSetOnlyWhenTheStateChanges) {
  const CheckCase& c = GetParam();
  watch(hug::CHECK("Run at Boot", 100, 30));
  EXPECT_EQ(hug::GET(watched), 0);
  hug::SET(watched, c.before);
  // Reaching the starting state may have run the handler already, and that run is not the one
  // under test.
  gets.clear();
  hug::SET(watched, c.value);
  // Checked straight after SET with no events pumped, so the handler must run before SET returns
  // and see the new state. For 0 then 7, the one run sees 1: any value but zero checks the box and
  // reads back as 1.
  EXPECT_EQ(gets, c.runs ? std::vector<int>{c.after} : std::vector<int>{});
  EXPECT_EQ(hug::GET(watched), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckSet,
                         ::testing::Values(CheckCase{0, 1, true, 1}, CheckCase{1, 0, true, 0},
                                           CheckCase{1, 1, false, 1}, CheckCase{0, 0, false, 0},
                                           CheckCase{0, 7, true, 1}));

TEST_F(WidgetTest, CheckBoxHandlerSeesTheFlippedStateOnAClick) {
  watch(hug::CHECK("Run at Boot", 100, 30));
  // gtk_button_clicked emits its signal at once, so no events need pumping between the clicks: the
  // box goes from 0 to 1 and back to 0.
  gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(watched)));
  gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(watched)));
  EXPECT_EQ(gets, (std::vector<int>{1, 0}));
}

TEST_F(WidgetTest, LabelShowsMarkupAndMnemonicsLiterally) {
  const std::string texts[] = {"<b>bold</b> & <i>", "a_b __c", "/home/x/it's; a&b<c.png", ""};
  watched = hug::MARK(texts[0], 200, 30);
  hug::ATTACH(window_, watched, 10, 10);
  for (const std::string& text : texts) {
    hug::TEXT(watched, text);
    GtkLabel* label = GTK_LABEL(hug::gtkWidgetOf(watched));
    EXPECT_EQ(hug::GRAB(watched), text);
    // GRAB alone would not show how the text is drawn. The layout holds the text after any
    // parsing: read as markup, "<b>bold</b>" would lose its tags, and read as a mnemonic, "a_b"
    // would lose its underscore.
    EXPECT_EQ(std::string(pango_layout_get_text(gtk_label_get_layout(label))), text);
    // Bold text or an underlined mnemonic would leave attributes on the layout even where the
    // characters match.
    EXPECT_EQ(pango_layout_get_attributes(gtk_label_get_layout(label)), nullptr) << text;
  }
}

TEST_F(WidgetTest, ComboAppendsNonEmptyItemsAndGrabsTheChosenOne) {
  watch(hug::COMBO("Scale", 100, 30));
  EXPECT_EQ(hug::GRAB(watched), "Scale");
  // The empty string adds no row, so the rows are Scale 0, Stretch 1, Center 2 and Tile 3, four in
  // all.
  for (const char* item : {"Stretch", "", "Center", "Tile"}) hug::TEXT(watched, item);
  GtkComboBox* combo = GTK_COMBO_BOX(hug::gtkWidgetOf(watched));
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 4);
  EXPECT_TRUE(grabs.empty());  // appending chooses nothing
  gtk_combo_box_set_active(combo, 2);
  // Clearing the choice counts as a change too: the handler runs and GRAB gives an empty text.
  gtk_combo_box_set_active(combo, -1);
  EXPECT_EQ(grabs, (std::vector<std::string>{"Center", ""}));
  gtk_combo_box_set_active(combo, 3);
  EXPECT_EQ(hug::GRAB(watched), "Tile");
}

TEST_F(WidgetTest, EntryTextIsReplacedAndGrabbedAsIs) {
  watch(hug::HUGENTRY("/home/user", 260, 30));
  EXPECT_EQ(hug::GRAB(watched), "/home/user");
  hug::TEXT(watched, "  -x $(y) 'z'  ");
  EXPECT_EQ(hug::GRAB(watched), "  -x $(y) 'z'  ");
  // Activating is what Enter does in an entry. The single recorded text shows that this ran the
  // handler and that the TEXT call before it did not.
  gtk_widget_activate(hug::gtkWidgetOf(watched));
  EXPECT_EQ(grabs, (std::vector<std::string>{"  -x $(y) 'z'  "}));
}

// File names need not be UTF-8. A label, an entry and a list row show such a
// text in GLib's display form, without a toolkit warning, and GRAB gives back
// the bytes it was given; a text typed over it is taken as typed.
TEST_F(WidgetTest, TextsThatAreNoUtf8AreShownInDisplayFormAndGrabbedAsGiven) {
  // The byte e9 would need continuation bytes after it, and ff never occurs in UTF-8, so the name
  // is invalid in two places.
  const std::string given = "/pics/caf\xe9 \xff.png";
  gchar* form = g_filename_display_name(given.c_str());
  // g_filename_display_name returns a new string that the caller must free, so it is copied first.
  const std::string shown = form;
  g_free(form);
  ASSERT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr));
  // Capturing begins before the widgets are made, so a warning from making, filling or laying them
  // out fails the check at the end.
  testing::internal::CaptureStderr();
  hug::Handle label = hug::MARK(given, 200, 30);
  hug::Handle entry = hug::HUGENTRY(given, 200, 30);
  hug::Handle list = hug::LIST(200, 100);
  for (hug::Handle widget : {label, entry, list}) hug::ATTACH(window_, widget, 10, 10);
  hug::TEXT(list, "plain.png");
  hug::TEXT(list, given);
  hug::SET(list, 1);
  // Pumps events until the list is laid out, so that warnings given only while sizing the texts
  // are captured as well.
  hugtest::waitMapped(hug::outerWidgetOf(list));
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(hug::gtkWidgetOf(label))), shown);
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(hug::gtkWidgetOf(entry))), shown);
  for (hug::Handle widget : {label, entry, list}) EXPECT_EQ(hug::GRAB(widget), given);
  // A row that was valid from the start must give its own text, even after the row with the odd
  // bytes was selected.
  hug::SET(list, 0);
  EXPECT_EQ(hug::GRAB(list), "plain.png");
  // Changes the entry without going through TEXT, as typing does, so GRAB must no longer return
  // the bytes given earlier.
  gtk_entry_set_text(GTK_ENTRY(hug::gtkWidgetOf(entry)), "/typed");
  EXPECT_EQ(hug::GRAB(entry), "/typed");
  // After emptying, row 0 is a new row, and GRAB must give its text and nothing kept from the old
  // rows.
  hug::TEXT(list, "");
  hug::TEXT(list, "other.png");
  hug::SET(list, 0);
  EXPECT_EQ(hug::GRAB(list), "other.png");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WidgetTest, ButtonAndWindowCaptions) {
  watch(hug::BUTTON("Start Brisvel", 120, 30));
  EXPECT_EQ(hug::GRAB(watched), "Start Brisvel");
  hug::TEXT(watched, "Stop_Brisvel");
  EXPECT_EQ(hug::GRAB(watched), "Stop_Brisvel");
  // With underlines in use, the underscore in "Stop_Brisvel" would mark a shortcut key and not be
  // shown.
  EXPECT_FALSE(gtk_button_get_use_underline(GTK_BUTTON(hug::gtkWidgetOf(watched))));
  gtk_button_clicked(GTK_BUTTON(hug::gtkWidgetOf(watched)));
  EXPECT_EQ(grabs, (std::vector<std::string>{"Stop_Brisvel"}));

  EXPECT_EQ(hug::GRAB(window_), "widgets");
  hug::TEXT(window_, "  Brisvel     A wallpaper for each desktop.");
  EXPECT_EQ(hug::GRAB(window_), "  Brisvel     A wallpaper for each desktop.");
}

TEST_F(WidgetTest, StockButtonShowsTheStockItem) {
  watch(hug::STOCK("gtk-add", 80, 25));
  GtkButton* button = GTK_BUTTON(hug::gtkWidgetOf(watched));
  EXPECT_TRUE(gtk_button_get_use_stock(button));
  // A stock button keeps the stock id as its label property, and GTK looks up the caption and icon
  // to show from it.
  EXPECT_EQ(std::string(gtk_button_get_label(button)), "gtk-add");
  gtk_button_clicked(button);
  EXPECT_EQ(grabs.size(), 1u);
}

// A PNG of the given size, written by the toolkit itself.
void writePng(const std::string& path, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // A new pixbuf's memory is not initialised, so it is filled before saving. It has no alpha
  // channel, so the last byte of the colour has no effect.
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

// Width and height of the shown pixbuf, or 0 × 0 for the missing-image icon.
std::pair<int, int> shown(hug::Handle image) {
  GtkImage* widget = GTK_IMAGE(hug::gtkWidgetOf(image));
  if (gtk_image_get_storage_type(widget) == GTK_IMAGE_STOCK) {
    // The name returned belongs to the widget and must not be freed.
    gchar* stock = nullptr;
    gtk_image_get_stock(widget, &stock, nullptr);
    EXPECT_EQ(std::string(stock), GTK_STOCK_MISSING_IMAGE);
    return {0, 0};
  }
  EXPECT_EQ(gtk_image_get_storage_type(widget), GTK_IMAGE_PIXBUF);
  GdkPixbuf* pixbuf = gtk_image_get_pixbuf(widget);
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

TEST_F(WidgetTest, ImageReloadsItsFileAtNaturalSizeOrShowsTheMissingIcon) {
  testsupport::TempDir dir;
  const std::string thumb = dir / "thumb.png";
  writePng(thumb, 600, 40);  // wider than its area: shown unscaled
  watch(hug::IMAGE(thumb, 495, 320));
  // A GtkImage has no window of its own and cannot receive button presses; the event box around it
  // can.
  EXPECT_TRUE(GTK_IS_EVENT_BOX(hug::outerWidgetOf(watched)));
  EXPECT_EQ(shown(watched), std::make_pair(600, 40));
  // The path stays the same, so the new size can only show if TEXT reads the file again instead of
  // comparing names.
  writePng(thumb, 9, 4);
  hug::TEXT(watched, thumb);  // same name, new content
  EXPECT_EQ(shown(watched), std::make_pair(9, 4));
  testsupport::writeFile(dir / "not.png", "no image");
  // A file that is no image, a missing file, a folder and an empty name must all end at the icon.
  // The last is written as std::string() because the braces need elements of one type.
  for (const std::string& bad : {dir / "not.png", dir / "absent.png", dir.path(), std::string()}) {
    hug::TEXT(watched, bad);
    EXPECT_EQ(shown(watched), std::make_pair(0, 0)) << bad;
  }
  EXPECT_EQ(shown(hug::IMAGE("", 495, 320)), std::make_pair(0, 0));
}

TEST_F(WidgetTest, ImageHandlerRunsOnAButtonPress) {
  testsupport::TempDir dir;
  writePng(dir / "a.png", 20, 20);
  watch(hug::IMAGE(dir / "a.png", 100, 100));
  GtkWidget* box = hug::outerWidgetOf(watched);
  // The event needs the box's GDK window, which exists only once the box is realised.
  ASSERT_TRUE(hugtest::waitMapped(box));
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
  press->button.button = 1;
  // Delivers the press directly to the box, so the handler has run by the time this returns and
  // nothing needs pumping.
  gtk_widget_event(box, press);
  gdk_event_free(press);
  EXPECT_EQ(grabs.size(), 1u);
}

}  // namespace
