#pragma once

#include <string>

// The service's switch, kept by the editor in $HOME/.desktop.conf. The file is read as
// data: nothing in it is ever run.
namespace marvot {

// $HOME/.desktop.conf
std::string settingsPath();

// The value of the last line of text that assigns Run, as the editor writes it: "Run="
// at the line's start (blanks before it allowed), then a bare word ending at a blank, a tab,
// ";" or "#", or a text between single or double quotes. Empty when no line assigns Run.
std::string runValueOf(const std::string& text);

// The Run value of the settings file; empty when it is missing, and empty after a message
// when it cannot be read (a FIFO, a device or a folder is not read at all).
std::string runValue();

// True when Run is exactly "on".
bool serviceOn();

}  // namespace marvot
