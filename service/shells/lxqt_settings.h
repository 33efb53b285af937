#pragma once

#include <string>

// pcmanfm-qt's settings file (Qt's INI form), read and changed line by line so that every
// other line, and each value's own quoting, stays as the program wrote it.
namespace marvot::shells::lxqt {

// The raw text after "key=" in [group]; false when the group has no such key.
bool iniValue(const std::string& text, const std::string& group, const std::string& key,
              std::string& value);

// text with key in [group] set to value, or removed when value is null. A key not there is
// added at the group's end; a group not there is added at the file's end.
std::string withIniValue(const std::string& text, const std::string& group, const std::string& key,
                         const std::string* value);

// A path as Qt writes it (in double quotes with \" and \\ when it holds a comma, a quote or a
// backslash), read back; plain text is itself.
std::string iniPath(const std::string& raw);

}  // namespace marvot::shells::lxqt
