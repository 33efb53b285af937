#pragma once

#include <string>
#include <vector>

// The editor's list file, $HOME/.brisvel/brisvel.lst, as the service reads it.
namespace marvot {

struct Entry {
  std::string mode;   // the text before the first " : ", without surrounding blanks
  std::string image;  // the text after it; empty when the line has no " : "
  std::string line;   // the whole entry, for messages
};

// $HOME/.brisvel/brisvel.lst
std::string wallpaperListPath();

// The entries of a list file's text: every line that is neither empty nor begins with "#",
// in file order. A CR before a line's LF is taken as part of the line end.
std::vector<Entry> parseWallpaperList(const std::string& text);

// Reads and parses the list file; false with a one-line message when it cannot be read.
bool readWallpaperList(const std::string& path, std::vector<Entry>& entries, std::string& error);

}  // namespace marvot
