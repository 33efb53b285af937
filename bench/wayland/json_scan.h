#pragma once

#include <string>
#include <vector>

// Just enough JSON for sway's replies and events: the raw text of one member of an
// object, and the elements of an array, found without building a tree.
namespace json_scan {

// The raw value text of key among object's own members (not nested ones); "" when absent.
std::string member(const std::string& object, const std::string& key);

// The raw text of each element of a JSON array.
std::vector<std::string> elements(const std::string& array);

// A string value's text without its quotes (escapes other than \" and \\ kept as written).
std::string unquote(const std::string& value);

}  // namespace json_scan
