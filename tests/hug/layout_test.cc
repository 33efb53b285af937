// Sizes and positions in layout units scaled by the desktop font; closing ends the program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hug/hug.h"
#include "tests/hug/hug_test_support.h"

namespace {

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// Size first, then place, as in an X geometry: 800x530+240+135.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

Rect rectOf(GtkWidget* widget) {
  GtkAllocation a = hugtest::allocationOf(widget);
  return {a.x, a.y, a.width, a.height};
}

// Expected values are the layout units times the factor, with halves rounded up: at 0.9 a height
// of 25 becomes 22.5 and so 23, while 176 becomes 158.4 and so 158. The centred place comes from
// the scaled size and is rounded down: (800 - 477) / 2 = 161.5 gives 161.
struct FontCase {
  const char* name;
  const char* font;
  double factor;
  Rect window;  // its size, and its place when centred on the 1280 × 800 screen
  Rect list;    // 290 × 176 at (5, 40)
  Rect button;  // 80 × 25 at (300, 345)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FontCase.
void PrintTo(const FontCase& c, std::ostream* out) { *out << c.name; }

class Layout : public ::testing::TestWithParam<FontCase> {};

TEST_P(Layout, ScalesEverySizeAndPositionByTheFontFactor) {
  const FontCase& c = GetParam();
  hugtest::Toolkit toolkit(c.font);
  EXPECT_DOUBLE_EQ(hug::HUG_FONT_SIZE_FACTOR, c.factor);
  hug::Handle window = hug::WINDOW("layout", 800, 530);
  hug::Handle list = hug::LIST(290, 176);
  hug::ATTACH(window, list, 5, 40);
  hug::Handle button = hug::STOCK("gtk-remove", 80, 25);
  hug::ATTACH(window, button, 300, 345);

  GtkWidget* top = hug::outerWidgetOf(window);
  Rect size = rectOf(top);
  gint x = 0, y = 0;
  // A toplevel's allocation does not hold its place on the screen, so only the size is taken from
  // it and the place comes from the GDK window.
  gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((Rect{x, y, size.width, size.height}), c.window);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(top)));
  EXPECT_EQ(rectOf(hug::outerWidgetOf(list)), c.list);
  EXPECT_EQ(rectOf(hug::outerWidgetOf(button)), c.button);
}

// "Sans 12.5" expects the same sizes as "Sans 12", and a font without a size the same as "Sans
// 10". The names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fonts, Layout,
    ::testing::Values(
        FontCase{
            "Ten", "Sans 10", 1.0, {240, 135, 800, 530}, {5, 40, 290, 176}, {300, 345, 80, 25}},
        FontCase{
            "Twelve", "Sans 12", 1.2, {160, 82, 960, 636}, {6, 48, 348, 211}, {360, 414, 96, 30}},
        FontCase{"TwelveAndAHalf",
                 "Sans 12.5",
                 1.2,
                 {160, 82, 960, 636},
                 {6, 48, 348, 211},
                 {360, 414, 96, 30}},
        FontCase{
            "Nine", "Sans 9", 0.9, {280, 161, 720, 477}, {5, 36, 261, 158}, {270, 311, 72, 23}},
        FontCase{
            "NoSize", "Sans", 1.0, {240, 135, 800, 530}, {5, 40, 290, 176}, {300, 345, 80, 25}}),
    [](const ::testing::TestParamInfo<FontCase>& param) { return std::string(param.param.name); });

TEST(Window, ClosingItEndsTheProgramWithStatusZero) {
  hugtest::Toolkit toolkit;
  // The statement runs in a child process, so the exit does not end the test program. The delete
  // event is queued before DISPLAY starts handling events. Freeing the event drops a reference to
  // its window, hence the g_object_ref.
  EXPECT_EXIT(
      {
        hug::Handle window = hug::WINDOW("closing", 200, 100);
        GtkWidget* top = hug::outerWidgetOf(window);
        hugtest::waitMapped(top);
        GdkEvent* close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
        gdk_event_put(close);
        gdk_event_free(close);
        hug::DISPLAY();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
