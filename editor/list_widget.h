#pragma once

// The list widget lst_ as a view of imgLst.
namespace editor {

// Empties lst_ (running ListClk once when a row was selected), appends one row
// per entry of imgLst and sets lstSZ; no row is selected afterwards.
void lstREF();

}  // namespace editor
