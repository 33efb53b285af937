#pragma once

#include <string>

// Line operations on the wallpaper list text (entries separated by single LFs).
// Each takes the text by value and returns a new one; none touches imgLst or the widget.
namespace editor {

// Prints the argument error message on standard output; returns the empty text.
std::string ARGERR();

// The text without line n (counted from 0), trimmed.
std::string DELNUM(const std::string& text, int n);

// The text with line n moved one place up, trimmed.
std::string UPNUM(const std::string& text, int n);

// The text with line n moved one place down, trimmed.
std::string DNNUM(const std::string& text, int n);

}  // namespace editor
