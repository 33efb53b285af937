#pragma once

#include <string>

// The service's switch, kept by the editor in $HOME/.desktop.conf.
namespace marvot {

// The Run value as the editor reads it: the last Run= line's value, read as data
// and trimmed; empty when the file does not exist or cannot be read.
std::string runValue();

// True when Run is exactly "on".
bool serviceOn();

}  // namespace marvot
