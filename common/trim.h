#pragma once

#include <string>

namespace common {

// The text without carriage returns, line feeds, tabs and blanks at either end.
std::string trim(const std::string& text);

}  // namespace common
