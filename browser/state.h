#pragma once

#include <string>

#include "hug/hug.h"

// The browser's program-wide state, one set per process, alive for the whole run.
namespace browser {

// The directory shown; gains a trailing "/" with the first non-empty listing.
extern std::string dflPath;
// The file-type letter given by the host ("i" for images).
extern std::string Filter;

// Subdirectory and kept file names of dflPath, sorted, each ended by a NUL byte: a
// name may hold a line feed, but never a NUL.
extern std::string DIRs;
extern std::string FILEs;
// 1 when the last listing printed nothing; cleared by the refill.
extern int eFlg;
// Names in the last non-empty listing.
extern int itemSZ;
// Pieces examined by the last filtering, the empty one after the final NUL included.
extern int fSZ;

// 1 from a directory pick until the list's echo of that pick has been swallowed.
extern int lstFlg;
// Name rows put into the directory list (parent row not counted) and the file list.
extern int dirSz;
extern int fileSz;
// Layout: a tenth of the height below the entry row, and the directory list's height.
extern int per;
extern int dirH;

// The panel's widgets: path entry, "@" button, directory list, file list.
extern hug::Handle dflPath_, dflSetPath_, lstDir_, lstFile_;

// Back to the values before DirFileLists, for tests; leaves the host's win_ and FileClk.
void resetState();

}  // namespace browser
