// Construction of widgets and windows, the font factor, and the event loop.
#include "hug/hug.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "hug/display_text.h"
#include "hug/lists.h"
#include "hug/registry.h"

namespace hug {

// Stays 1 until INIT runs, so layout units are pixels till then. pixels reads it at each call; a
// later change does not resize widgets already attached.
double HUG_FONT_SIZE_FACTOR = 1;

namespace {

using registry::Kind;
using registry::Record;

// The desktop font's size in whole points; 10 when the setting names no size,
// so a font name without one does not shrink the window to nothing.
int desktopFontPoints() {
  // g_object_get hands over a copy, which is freed below; it may stay null, hence the empty
  // fallback.
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(name ? name : "");
  // Pango counts sizes in 1/1024 point: 11 points come as 11264 and give 11, while 10.5 points
  // give 10 because the division drops the fraction.
  int points = pango_font_description_get_size(font) / 1024;
  pango_font_description_free(font);
  g_free(name);
  return points > 0 ? points : 10;
}

// Closing any window made by WINDOW ends the whole program. std::exit does not return, so no
// result for GTK is needed.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) { std::exit(0); }

// An image is heard through its outer event box, because a GtkImage has no window of its own to
// receive button presses. For the other kinds made here, the inner widget emits the main event.
Handle add(Kind kind, GtkWidget* outer, GtkWidget* inner, int width, int height) {
  Record record;
  record.kind = kind;
  record.width = width;
  record.height = height;
  record.outer = outer;
  record.inner = inner;
  return registry::add(std::move(record), G_OBJECT(kind == Kind::Image ? outer : inner));
}

Handle add(Kind kind, GtkWidget* widget, int width, int height) {
  return add(kind, widget, widget, width, height);
}

}  // namespace

// At a factor of 1.1, 128 units give 140.8 and so 141 pixels. kContentWidth must not come through
// here, since scaling could turn -1 into another number.
int pixels(int layoutUnits) {
  return static_cast<int>(std::lround(layoutUnits * HUG_FONT_SIZE_FACTOR));
}

void INIT() {
  // The settings that desktopFontPoints reads need the display opened here, so this comes first.
  gtk_init(nullptr, nullptr);
  HUG_FONT_SIZE_FACTOR = desktopFontPoints() / 10.0;
}

Handle WINDOW(const std::string& title, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), display_text::shown(title).c_str());
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  // Without it a window that may not be resized shrinks to its contents.
  gtk_widget_set_size_request(window, pixels(width), pixels(height));
  g_signal_connect_data(window, "delete-event", G_CALLBACK(onDelete), nullptr, nullptr,
                        GConnectFlags(0));
  // add takes no container, so fixed is filled in afterwards; ATTACH needs it to place anything in
  // this window.
  Handle handle = add(Kind::Window, window, width, height);
  registry::find(handle)->fixed = fixed;
  gtk_widget_show_all(window);
  return handle;
}

// An underscore in caption marks the next letter as the keyboard shortcut. A later TEXT switches
// that off and shows underscores as they are.
Handle BUTTON(const std::string& caption, int width, int height) {
  return add(Kind::Button, gtk_button_new_with_mnemonic(display_text::shown(caption).c_str()),
             width, height);
}

Handle STOCK(const std::string& stockId, int width, int height) {
  return add(Kind::Stock, gtk_button_new_from_stock(stockId.c_str()), width, height);
}

Handle CHECK(const std::string& caption, int width, int height) {
  return add(Kind::Check, gtk_check_button_new_with_label(display_text::shown(caption).c_str()),
             width, height);
}

// The text goes through TEXT rather than the GTK constructor, so that the record keeps the
// original bytes for GRAB when another form is shown.
Handle MARK(const std::string& text, int width, int height) {
  Handle handle = add(Kind::Label, gtk_label_new(nullptr), width, height);
  TEXT(handle, text);
  return handle;
}

Handle COMBO(const std::string& firstItem, int width, int height) {
  GtkWidget* combo = gtk_combo_box_new_text();
  gtk_combo_box_append_text(GTK_COMBO_BOX(combo), display_text::shown(firstItem).c_str());
  // No handler can be connected yet, so this first selection runs none.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  return add(Kind::Combo, combo, width, height);
}

Handle LIST(int width, int height) { return lists::make(width, height); }

Handle IMAGE(const std::string& file, int width, int height) {
  // The name is passed as raw bytes because it opens a file and is not shown. An unreadable file
  // gives GTK's broken-image icon, not null.
  GtkWidget* image = gtk_image_new_from_file(file.c_str());
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), image);
  return add(Kind::Image, box, image, width, height);
}

Handle HUGENTRY(const std::string& text, int width, int height) {
  Handle handle = add(Kind::Entry, gtk_entry_new(), width, height);
  TEXT(handle, text);
  return handle;
}

// Unknown handles, a host that is not a window and a window as child are ignored without a
// message.
void ATTACH(Handle window, Handle widget, int x, int y) {
  Record* host = registry::find(window, Kind::Window);
  Record* child = registry::find(widget);
  if (!host || !child || child->kind == Kind::Window) return;
  // GTK takes a width request of -1 as the widget's natural width, so it must bypass the scaling.
  const int width = child->width == kContentWidth ? -1 : pixels(child->width);
  gtk_widget_set_size_request(child->outer, width, pixels(child->height));
  gtk_fixed_put(GTK_FIXED(host->fixed), child->outer, pixels(x), pixels(y));
  // WINDOW has already shown the window, so a widget attached later must be shown itself, along
  // with what it contains.
  gtk_widget_show_all(child->outer);
}

void DISPLAY() {
  gtk_main();
  std::exit(0);  // only if someone quit the loop; the program has nothing left to do
}

GtkWidget* gtkWidgetOf(Handle widget) {
  Record* record = registry::find(widget);
  return record ? record->inner : nullptr;
}

GtkWidget* outerWidgetOf(Handle widget) {
  Record* record = registry::find(widget);
  return record ? record->outer : nullptr;
}

}  // namespace hug
