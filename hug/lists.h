#pragma once

#include <string>

#include "hug/hug.h"
#include "hug/registry.h"

// The list kind: a one-column list store shown in a tree view inside a
// scrolled window. Its handlers run once per change of the selected row, as the
// handlers see it, never for a change the layer makes and then undoes.
namespace hug::lists {

Handle make(int width, int height);

// Appends a row for non-empty text, shown in its display form; the empty text
// removes every row.
void text(Handle handle, registry::Record& list, const std::string& text);

// Index of the selected row from 0, or -1.
int selected(registry::Record& list);

// Selects row n when it exists and is not selected yet.
void select(Handle handle, registry::Record& list, int n);

// Text of the selected row as TEXT was given it, or "".
std::string selectedText(registry::Record& list);

}  // namespace hug::lists
