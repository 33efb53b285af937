/*
 * Drives real GTK windows on the test's own display and turns list rows into pointer clicks made
 * by xdotool. Waits are polls that pump the main loop inside their predicate, because mapping,
 * layout and window moves progress only while events are handled. A click waits first for the view
 * to be mapped, then for its toplevel to stop moving, and only then converts the row to screen
 * coordinates. Toolkit must be constructed before any widget, as it sets HOME and the gtkrc before
 * INIT runs.
 */
#include "tests/hug/hug_test_support.h"

#include <gtest/gtest.h>

#include "common/command.h"

namespace hugtest {

void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool waitMapped(GtkWidget* widget) {
  return testsupport::waitUntil(5000, [widget] {
    pumpEvents();
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // GTK gives a widget a width of 1 until its first layout, so being mapped alone does not prove
    // that the allocation can be used.
    return gtk_widget_get_mapped(widget) && allocation.width > 1;
  });
}

GtkAllocation allocationOf(GtkWidget* widget) {
  // EXPECT, since ASSERT cannot be used in a function that returns a value: after a timeout the
  // test is marked failed and carries on with the allocation as it stands.
  EXPECT_TRUE(waitMapped(widget));
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

namespace {

bool hasProperty(GdkWindow* window, const char* name) {
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  const bool found = gdk_property_get(window, gdk_atom_intern(name, FALSE), GDK_NONE, 0, 16, FALSE,
                                      &type, &format, &length, &data);
  g_free(data);
  return found;
}

// A window manager frames and moves a freshly mapped window, so a position read
// before it has done so sends the click elsewhere. Settled means framed (when a
// window manager that announces frames runs) and at the same place twice running.
bool waitSettled(GtkWidget* widget) {
  GdkWindow* top = gdk_window_get_toplevel(gtk_widget_get_window(widget));
  const bool framesAnnounced =
      hasProperty(gdk_get_default_root_window(), "_NET_SUPPORTING_WM_CHECK");
  gint lastX = -1, lastY = -1, steady = 0;
  return testsupport::waitUntil(10000, [&] {
    pumpEvents();
    const bool framed = !framesAnnounced || hasProperty(top, "_NET_FRAME_EXTENTS");
    gint x = 0, y = 0;
    gdk_window_get_origin(top, &x, &y);
    // Any move or missing frame starts the count again. With a window resting at (240, 135), the
    // first poll gives 0, the second 1 and the third 2, which ends the wait.
    steady = framed && x == lastX && y == lastY ? steady + 1 : 0;
    lastX = x;
    lastY = y;
    return steady >= 2;
  });
}

}  // namespace

void clickRow(hug::Handle list, int row) {
  GtkTreeView* view = GTK_TREE_VIEW(hug::gtkWidgetOf(list));
  ASSERT_TRUE(waitMapped(GTK_WIDGET(view)));
  ASSERT_TRUE(waitSettled(GTK_WIDGET(view)));
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(view, path, nullptr, &cell);
  gtk_tree_path_free(path);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
  // The cell area is relative to the tree's bin window, so that window's origin turns it into
  // screen coordinates. The row must be scrolled into view for the click to land on it.
  x += cell.x + 5;
  y += cell.y + cell.height / 2;
  ASSERT_EQ(common::runProgram(
                {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}),
            0);
}

int rowCount(hug::Handle list) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(hug::gtkWidgetOf(list)));
  return model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
}

namespace {
std::string writeRc(const testsupport::TempDir& home, const std::string& text) {
  std::string rc = home / "gtkrc";
  testsupport::writeFile(rc, text);
  return rc;
}
}  // namespace

// Members are initialised in the order the class declares them, so home_ exists when writeRc puts
// the gtkrc into it, and both variables are set when the body calls INIT.
Toolkit::Toolkit(const std::string& font, const std::string& moreRc)
    : homeEnv_("HOME", home_.path()),
      rcEnv_("GTK2_RC_FILES", writeRc(home_, "gtk-font-name = \"" + font + "\"\n" + moreRc)) {
  hug::INIT();
}

}  // namespace hugtest
