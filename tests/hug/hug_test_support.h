#pragma once

#include <gtk/gtk.h>

#include <string>

#include "hug/hug.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace hugtest {

// Handles every event and idle task the toolkit has pending.
void pumpEvents();

// Pumps events until widget is mapped and allocated; false after 5 s.
bool waitMapped(GtkWidget* widget);

// The widget's allocation after the window is realised and laid out.
GtkAllocation allocationOf(GtkWidget* widget);

// Clicks button 1 at the centre of row `row` of a list's tree view, through X.
void clickRow(hug::Handle list, int row);

// Rows the list's tree view shows.
int rowCount(hug::Handle list);

// A display of the test's own, a gtkrc choosing the desktop font (followed by
// moreRc), a fresh HOME and INIT, in this order.
class Toolkit {
 public:
  explicit Toolkit(const std::string& font = "Sans 10", const std::string& moreRc = "");

 private:
  testsupport::VirtualDisplay display_;
  testsupport::TempDir home_;
  testsupport::ScopedEnv homeEnv_;
  testsupport::ScopedEnv rcEnv_;
};

}  // namespace hugtest
