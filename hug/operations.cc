// CALLBACK, TEXT, GET, SET and GRAB: one switch per operation over the kinds.
#include <gtk/gtk.h>

#include "hug/display_text.h"
#include "hug/hug.h"
#include "hug/lists.h"
#include "hug/registry.h"

namespace hug {
namespace {

using registry::Kind;
using registry::Record;

// The toolkit's arguments are dropped: handlers take none. The emitting object
// names the widget, so no user data is needed.
void onEvent(GObject* emitter, gpointer) { registry::runHandlers(registry::byEmitter(emitter)); }

gboolean onButtonPress(GtkWidget* emitter, GdkEvent*, gpointer) {
  registry::runHandlers(registry::byEmitter(emitter));
  return FALSE;
}

// The main event of each kind; null where the kind has none (lists connect at creation).
const char* mainEvent(Kind kind) {
  switch (kind) {
    case Kind::Window:
      return "show";
    case Kind::Button:
    case Kind::Stock:
    case Kind::Check:
      return "clicked";
    case Kind::Combo:
      return "changed";
    case Kind::Image:
      return "button-press-event";
    case Kind::Entry:
      return "activate";
    case Kind::Label:
    case Kind::List:
      break;
  }
  return nullptr;
}

std::string copied(const gchar* text) { return text ? text : ""; }

// The form of text the toolkit can show; a label or entry remembers what it was given.
std::string shownFor(Record& record, const std::string& text) {
  const std::string shown = display_text::shown(text);
  record.givenText = shown == text ? std::string() : text;
  record.shownText = shown == text ? std::string() : shown;
  return shown;
}

// What a label or entry was given, while it still shows the form made of it.
std::string givenFor(const Record& record, const gchar* current) {
  const std::string text = copied(current);
  if (!record.shownText.empty() && text == record.shownText) return record.givenText;
  return text;
}

std::string takeCopy(gchar* text) {
  std::string result = copied(text);
  g_free(text);
  return result;
}

}  // namespace

void CALLBACK(Handle widget, Handler handler) {
  Record* record = registry::find(widget);
  if (!record || !handler) return;
  record->handlers.push_back(handler);
  const char* event = mainEvent(record->kind);
  if (!event || record->connected) return;
  record->connected = true;
  GCallback trampoline =
      record->kind == Kind::Image ? G_CALLBACK(onButtonPress) : G_CALLBACK(onEvent);
  g_signal_connect_data(registry::emitterOf(widget), event, trampoline, nullptr, nullptr,
                        GConnectFlags(0));
}

void TEXT(Handle widget, const std::string& text) {
  Record* record = registry::find(widget);
  if (!record) return;
  switch (record->kind) {
    case Kind::Window:
      gtk_window_set_title(GTK_WINDOW(record->inner), display_text::shown(text).c_str());
      break;
    case Kind::Button:
    case Kind::Check:
      gtk_button_set_use_underline(GTK_BUTTON(record->inner), FALSE);
      gtk_button_set_label(GTK_BUTTON(record->inner), display_text::shown(text).c_str());
      break;
    case Kind::Label:
      gtk_label_set_text(GTK_LABEL(record->inner), shownFor(*record, text).c_str());
      break;
    case Kind::Combo:
      if (!text.empty()) {
        gtk_combo_box_append_text(GTK_COMBO_BOX(record->inner), display_text::shown(text).c_str());
      }
      break;
    case Kind::List:
      lists::text(widget, *record, text);
      break;
    case Kind::Image:
      gtk_image_set_from_file(GTK_IMAGE(record->inner), text.c_str());
      break;
    case Kind::Entry:
      gtk_entry_set_text(GTK_ENTRY(record->inner), shownFor(*record, text).c_str());
      break;
    case Kind::Stock:
      break;
  }
}

int GET(Handle widget) {
  Record* record = registry::find(widget);
  if (!record) return -1;
  switch (record->kind) {
    case Kind::Check:
      return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(record->inner)) ? 1 : 0;
    case Kind::List:
      return lists::selected(*record);
    case Kind::Combo:
      return gtk_combo_box_get_active(GTK_COMBO_BOX(record->inner));
    default:
      return -1;
  }
}

void SET(Handle widget, int value) {
  Record* record = registry::find(widget);
  if (!record) return;
  switch (record->kind) {
    case Kind::Check:
      // Emits "clicked" when the state changes, so the handler runs inside this call.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(record->inner), value != 0);
      break;
    case Kind::List:
      lists::select(widget, *record, value);
      break;
    default:
      break;
  }
}

std::string GRAB(Handle widget) {
  Record* record = registry::find(widget);
  if (!record) return std::string();
  switch (record->kind) {
    case Kind::Window:
      return copied(gtk_window_get_title(GTK_WINDOW(record->inner)));
    case Kind::Button:
    case Kind::Check:
      return copied(gtk_button_get_label(GTK_BUTTON(record->inner)));
    case Kind::Label:
      return givenFor(*record, gtk_label_get_text(GTK_LABEL(record->inner)));
    case Kind::Combo:
      return takeCopy(gtk_combo_box_get_active_text(GTK_COMBO_BOX(record->inner)));
    case Kind::List:
      return lists::selectedText(*record);
    case Kind::Entry:
      return givenFor(*record, gtk_entry_get_text(GTK_ENTRY(record->inner)));
    default:
      return std::string();
  }
}

}  // namespace hug
