#pragma once

#include <string>

// The list file BgPF, in the format common/wallpaper_list.h owns.
namespace editor {

// Reads BgPF into imgLst. A file that cannot be read gives the empty list, one
// line on standard error, and keepFlg, so that no save replaces it.
void lstLOAD();

// Drops empty lines from imgLst, trims it, and replaces BgPF with it as a
// whole (a link at BgPF keeps pointing at the replaced file). A failed save
// leaves the old file as it was and reports one line on standard error; with
// keepFlg set nothing is written and one line says so.
void lstSAVE();

// Whether an entry of the list file can hold path as its image and read back the
// same: not when path holds a line feed (it would end the entry) or ends in a
// blank, tab or carriage return (the list's end is trimmed of them). When not, one
// line on standard error names the path and says why.
bool canHoldImage(const std::string& path);

}  // namespace editor
