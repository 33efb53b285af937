#pragma once

#include <string>

// The directory listing behind the browser's two lists: names from ls, links
// resolved with readlink, order from sort, files kept by their extension.
// Knows nothing of the toolkit.
namespace browser {

// Lists dflPath into DIRs and FILEs, sorted, files filtered by Filter; sets
// eFlg instead when ls prints nothing. Appends "/" to dflPath before the first entry.
void sepDirsFiles();

// Keeps the names of FILEs whose text after the last "." is a word of Filter's
// extension list; leaves FILEs alone when Filter chooses no list. Sets fSZ.
void options();

// The extension list Filter's letter chooses, blank-separated with a blank at
// each end; nullptr for any other text.
const char* extensionList(const std::string& filter);

}  // namespace browser
