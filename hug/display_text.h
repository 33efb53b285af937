#pragma once

#include <string>

// Texts as the toolkit can show them. File names are bytes, not always UTF-8
// (names copied from old Latin-1 archives), and the toolkit warns about and
// mangles any text that is not valid UTF-8.
namespace hug::display_text {

// text itself when it is valid UTF-8, else its display form as GLib gives it
// for a file name (converted from the file-name encoding, or with each bad
// byte replaced).
std::string shown(const std::string& text);

}  // namespace hug::display_text
