#pragma once

#include <gtk/gtk.h>

#include <array>

// Sizes a list's one column as the toolkit's autosizing would, without the
// toolkit measuring every row in the background: the view runs in fixed-height
// mode with a fixed-width column whose width this module keeps. Rows of plain
// ASCII are estimated from per-character advances and measured only when they
// could reach the list's width; other rows are measured, and one whose height
// differs from a plain row's hands the list back to autosizing until it is emptied.
namespace hug::column_fit {

struct Fit {
  GtkTreeView* view = nullptr;
  GtkTreeViewColumn* column = nullptr;
  GtkListStore* store = nullptr;
  PangoLayout* layout = nullptr;  // in the view's font; remade when its style changes
  std::array<int, 95> advance{};  // Pango units per printable ASCII character, 0 unknown
  int lineHeight = -1;            // pixels of a plain row's text
  int padding = 0;                // pixels the column adds to its widest text
  int exactFrom = 0;              // rows estimated this wide or wider are measured
  int widest = 0;                 // widest row text so far, pixels
  bool fixedMode = false;
};

// Puts view into fixed-height mode; listWidth is the list's width in pixels.
void start(Fit& fit, GtkTreeView* view, GtkTreeViewColumn* column, GtkListStore* store,
           int listWidth);

// Accounts for a row appended with text.
void rowAdded(Fit& fit, const char* text);

// The list was emptied: fixed-height mode again, nothing wide.
void cleared(Fit& fit);

}  // namespace hug::column_fit
