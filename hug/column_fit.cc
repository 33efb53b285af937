#include "hug/column_fit.h"

#include <algorithm>
#include <string>

namespace hug::column_fit {
namespace {

// Estimates err low by far less than this, kerning and hinting included.
constexpr int kEstimateSlackPercent = 25;
// What the scrolled window's frame and scroll bar take from the list's width, at most.
constexpr int kFramePixels = 40;

bool plainAscii(const char* text) {
  for (const char* c = text; *c; ++c) {
    if (*c < 0x20 || *c > 0x7e) return false;
  }
  return true;
}

// Width and height of text as the column's renderer would lay it out, pixels.
void measure(Fit& fit, const char* text, int* width, int* height) {
  pango_layout_set_text(fit.layout, text, -1);
  pango_layout_get_pixel_size(fit.layout, width, height);
}

// Pango units of text, summed from its characters measured alone.
long estimate(Fit& fit, const char* text) {
  long units = 0;
  for (const char* c = text; *c; ++c) {
    int& advance = fit.advance[*c - 0x20];
    if (advance == 0) {
      char one[2] = {*c, 0};
      pango_layout_set_text(fit.layout, one, 1);
      pango_layout_get_size(fit.layout, &advance, nullptr);
      advance = std::max(advance, 1);
    }
    units += advance;
  }
  return units;
}

void setWidth(Fit& fit) {
  gtk_tree_view_column_set_fixed_width(fit.column, std::max(1, fit.widest + fit.padding));
}

void enterFixedMode(Fit& fit) {
  gtk_tree_view_column_set_sizing(fit.column, GTK_TREE_VIEW_COLUMN_FIXED);
  setWidth(fit);
  gtk_tree_view_set_fixed_height_mode(fit.view, TRUE);
  fit.fixedMode = true;
}

// Autosizing measures every row itself, tall ones included.
void leaveFixedMode(Fit& fit) {
  gtk_tree_view_set_fixed_height_mode(fit.view, FALSE);
  gtk_tree_view_column_set_sizing(fit.column, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
  fit.fixedMode = false;
}

// The font and the column's padding as the view's current style gives them.
void takeStyle(Fit& fit) {
  if (fit.layout) g_object_unref(fit.layout);
  fit.layout = gtk_widget_create_pango_layout(GTK_WIDGET(fit.view), nullptr);
  fit.advance.fill(0);
  int ignored = 0;
  measure(fit, "X", &ignored, &fit.lineHeight);
  gint focusLine = 0, separator = 0, xpad = 0;
  gtk_widget_style_get(GTK_WIDGET(fit.view), "focus-line-width", &focusLine, "horizontal-separator",
                       &separator, nullptr);
  GList* cells = gtk_tree_view_column_get_cell_renderers(fit.column);
  if (cells) g_object_get(cells->data, "xpad", &xpad, nullptr);
  g_list_free(cells);
  fit.padding = 2 * xpad + 2 * focusLine + separator;
}

void account(Fit& fit, const char* text) {
  if (!fit.fixedMode) return;
  if (plainAscii(text)) {
    long units = estimate(fit, text);
    long bound = units * (100 + kEstimateSlackPercent) / 100 / PANGO_SCALE + 1;
    if (bound + fit.padding < fit.exactFrom) {
      fit.widest = std::max<int>(fit.widest, units / PANGO_SCALE);
      return;
    }
  }
  int width = 0, height = 0;
  measure(fit, text, &width, &height);
  if (height != fit.lineHeight) {
    leaveFixedMode(fit);
    return;
  }
  fit.widest = std::max(fit.widest, width);
}

// A new style may bring a new font: every row is accounted for again.
void onStyleSet(GtkWidget*, GtkStyle*, gpointer data) {
  Fit& fit = *static_cast<Fit*>(data);
  takeStyle(fit);
  fit.widest = 0;
  if (!fit.fixedMode) return;
  GtkTreeModel* model = GTK_TREE_MODEL(fit.store);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more && fit.fixedMode;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    account(fit, text ? text : "");
    g_free(text);
  }
  if (fit.fixedMode) setWidth(fit);
}

}  // namespace

void start(Fit& fit, GtkTreeView* view, GtkTreeViewColumn* column, GtkListStore* store,
           int listWidth) {
  fit.view = view;
  fit.column = column;
  fit.store = store;
  fit.exactFrom = listWidth - kFramePixels;
  takeStyle(fit);
  enterFixedMode(fit);
  // The fit lives in the handle table, which never moves or drops a record.
  g_signal_connect_data(view, "style-set", G_CALLBACK(onStyleSet), &fit, nullptr, GConnectFlags(0));
}

void rowAdded(Fit& fit, const char* text) {
  int before = fit.widest;
  account(fit, text);
  if (fit.fixedMode && fit.widest != before) setWidth(fit);
}

void cleared(Fit& fit) {
  fit.widest = 0;
  if (fit.fixedMode) {
    setWidth(fit);
  } else {
    enterFixedMode(fit);
  }
}

}  // namespace hug::column_fit
