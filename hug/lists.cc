#include "hug/lists.h"

#include <utility>

#include "hug/display_text.h"

namespace hug::lists {
namespace {

// Runs the handlers when the selected row differs from what they saw last.
// Toolkit emissions that leave the row unchanged (a click on the selected row,
// an unselect and reselect inside one call) thus run nothing.
void report(Handle handle, registry::Record& list) {
  int now = selected(list);
  if (now == list.reported) return;
  list.reported = now;
  registry::runHandlers(handle);
}

void onSelectionChanged(GtkTreeSelection* selection, gpointer) {
  Handle handle = registry::byEmitter(selection);
  registry::Record* list = registry::find(handle, registry::Kind::List);
  if (!list || list->quiet > 0) return;
  report(handle, *list);
}

GtkTreeView* viewOf(registry::Record& list) { return GTK_TREE_VIEW(list.inner); }

// Runs f with the selection's own reports held back, then reports the net change once.
template <typename F>
void quietly(Handle handle, registry::Record& list, F f) {
  ++list.quiet;
  f();
  --list.quiet;
  report(handle, list);
}

GtkWidget* makeView(GtkListStore* store) {
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* column =
      gtk_tree_view_column_new_with_attributes("", renderer, "text", 0, nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  return view;
}

}  // namespace

Handle make(int width, int height) {
  registry::Record list;
  list.kind = registry::Kind::List;
  list.width = width;
  list.height = height;
  list.store = gtk_list_store_new(1, G_TYPE_STRING);
  list.inner = makeView(list.store);
  list.selection = gtk_tree_view_get_selection(viewOf(list));
  gtk_tree_selection_set_mode(list.selection, GTK_SELECTION_SINGLE);
  list.outer = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(list.outer), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(list.outer), GTK_SHADOW_ETCHED_IN);
  gtk_container_add(GTK_CONTAINER(list.outer), list.inner);
  GtkTreeSelection* selection = list.selection;
  Handle handle = registry::add(std::move(list), G_OBJECT(selection));
  registry::Record& stored = *registry::find(handle);
  column_fit::start(stored.fit, viewOf(stored), gtk_tree_view_get_column(viewOf(stored), 0),
                    stored.store, pixels(width));
  // Connected at once, so the layer knows every selection change, handlers or not.
  g_signal_connect_data(selection, "changed", G_CALLBACK(onSelectionChanged), nullptr, nullptr,
                        GConnectFlags(0));
  return handle;
}

void text(Handle handle, registry::Record& list, const std::string& text) {
  if (!text.empty()) {
    const std::string shown = display_text::shown(text);
    if (shown != text) list.givenRows[list.rows] = text;
    ++list.rows;
    GtkTreeIter iter;
    gtk_list_store_insert_with_values(list.store, &iter, -1, 0, shown.c_str(), -1);
    column_fit::rowAdded(list.fit, shown.c_str());
    return;
  }
  list.givenRows.clear();
  list.rows = 0;
  // Removing rows one by one would report the selected row's removal while later
  // rows still exist; the handlers are to see the list already empty. Off the
  // view, the rows go without the view tracking each one.
  quietly(handle, list, [&] {
    gtk_tree_view_set_model(viewOf(list), nullptr);
    gtk_list_store_clear(list.store);
    gtk_tree_view_set_model(viewOf(list), GTK_TREE_MODEL(list.store));
    column_fit::cleared(list.fit);
  });
}

int selected(registry::Record& list) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(list.selection, &model, &iter)) return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return index;
}

void select(Handle handle, registry::Record& list, int n) {
  if (n < 0 || n == selected(list)) return;
  GtkTreePath* path = gtk_tree_path_new_from_string(std::to_string(n).c_str());
  GtkTreeIter iter;
  if (path && gtk_tree_model_get_iter(GTK_TREE_MODEL(list.store), &iter, path)) {
    quietly(handle, list, [&] { gtk_tree_selection_select_path(list.selection, path); });
  }
  if (path) gtk_tree_path_free(path);
}

std::string selectedText(registry::Record& list) {
  const auto given = list.givenRows.find(selected(list));
  if (given != list.givenRows.end()) return given->second;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(list.selection, &model, &iter)) return std::string();
  gchar* value = nullptr;
  gtk_tree_model_get(model, &iter, 0, &value, -1);
  std::string result = value ? value : "";
  g_free(value);
  return result;
}

}  // namespace hug::lists
