#pragma once

// The panel's handlers and its refill. They run on the toolkit's thread inside
// its signal emission and may be entered again from inside a refill.
namespace browser {

// Lists dflPath and puts the parent row and the names into the two lists.
void refLists();

// Directory list selection changed: go into the picked folder or, for the
// parent row, up one; once per pick, the echo of the refill swallowed by lstFlg.
void lstDir();

// File list selection changed: hands dflPath and the picked name to FileClk;
// an emptied selection is no pick.
void lstFile();

// "@" clicked: shows the entry's text, exactly as typed.
void setPath();

}  // namespace browser
