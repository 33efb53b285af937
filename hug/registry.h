#pragma once

#include <gtk/gtk.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "hug/column_fit.h"
#include "hug/hug.h"

// The handle table behind hug.h: one record per widget, kept until the process ends.
namespace hug::registry {

enum class Kind { Window, Button, Stock, Check, Label, Combo, List, Image, Entry };

struct Record {
  Kind kind = Kind::Window;
  int width = 0;  // layout units, as given to the constructor
  int height = 0;
  GtkWidget* outer = nullptr;     // what ATTACH places
  GtkWidget* inner = nullptr;     // what the operations drive
  GtkWidget* fixed = nullptr;     // windows: the container ATTACH puts into
  std::vector<Handler> handlers;  // run in CALLBACK order
  bool connected = false;         // the trampoline is connected to the main event

  // Labels and entries whose text had to be shown in a display form: the text
  // given and the form shown, so GRAB gives back the text while it is shown.
  std::string givenText;
  std::string shownText;

  // Lists only.
  GtkListStore* store = nullptr;  // owned here, so it survives being detached from the view
  GtkTreeSelection* selection = nullptr;
  int reported = -1;  // selected row as the handlers last saw it
  int quiet = 0;      // >0 while the layer itself changes rows or selection
  // Rows shown in a display form, by index, with the text they were given.
  std::unordered_map<int, std::string> givenRows;
  int rows = 0;  // rows in the store
  column_fit::Fit fit;
};

// Stores record and returns its new handle; the emitter is the object whose
// main-event signal CALLBACK connects to.
Handle add(Record record, GObject* emitter);

// The record of handle, or null for 0, an unknown handle or another kind.
Record* find(Handle handle);
Record* find(Handle handle, Kind kind);

// The handle whose main event emitter sends, or 0.
Handle byEmitter(gpointer emitter);
GObject* emitterOf(Handle handle);

// Runs the handle's handlers once, in order, on a copy so a handler may add more.
void runHandlers(Handle handle);

}  // namespace hug::registry
