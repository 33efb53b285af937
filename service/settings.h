#pragma once

#include <string>

// The service's switch, kept by the editor in $HOME/.desktop.conf.
namespace marvot {

// The Run value as the editor reads it: the file sourced by /bin/sh, "$Run"
// echoed and trimmed; empty when the file does not exist.
std::string runValue();

// True when Run is exactly "on".
bool serviceOn();

}  // namespace marvot
