#pragma once

#include <string>

// The list file BgPF: a fixed comment header, then one entry per line.
namespace editor {

// The entries of a list file's text: lines that are neither empty nor begin
// with "#", joined by LF and trimmed.
std::string parseListFile(const std::string& fileText);

// The whole text the editor writes for list: header, list, one LF.
std::string listFileText(const std::string& list);

// Reads BgPF into imgLst; a file that cannot be read gives the empty list.
void lstLOAD();

// Drops empty lines from imgLst, trims it, and replaces BgPF with it as a
// whole (a link at BgPF keeps pointing at the replaced file). A failed save
// leaves the old file as it was and reports one line on standard error.
void lstSAVE();

}  // namespace editor
