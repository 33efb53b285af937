#pragma once

#include <string>

#include "hug/hug.h"

// The directory and file browser panel: a path entry with an "@" button, a
// directory list and a file list filtered by type.
namespace browser {

// The host's window, in which the panel places its widgets; set before DirFileLists.
extern hug::Handle win_;

// The host's handler for a picked file, called with the file's full path.
extern void (*FileClk)(const std::string& path);

// Builds the panel in win_ at x, y, width by height layout units, starting from
// path and showing files of the type filter ("i" for images); fills its lists.
void DirFileLists(const std::string& path, const std::string& filter, int width, int height, int x,
                  int y);

}  // namespace browser
