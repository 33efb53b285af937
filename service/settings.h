#pragma once

#include <string>

// The service's switch, kept by the editor in $HOME/.desktop.conf. The file is read as
// data: nothing in it is ever run.
namespace marvot {

// $HOME/.desktop.conf
std::string settingsPath();

// The Run value of the settings file, read with the list format's own reader; empty when
// the file is missing, and empty after a message when it cannot be read (a FIFO, a device
// or a folder is not read at all).
std::string runValue();

// True when Run is exactly "on".
bool serviceOn();

}  // namespace marvot
