#pragma once

#include <functional>
#include <string>

// Replacing a file so that it is either the complete new file or untouched.
namespace scaler {

// Has write() fill a new file in target's folder, then renames it over target.
// The new file gets the permissions a direct write would give: an existing
// target's own, else 0666 less the umask. On any failure nothing is left behind
// and an existing target stays as it was. True when target now is the new file.
bool replaceFile(const std::string& target, const std::function<bool(const std::string&)>& write);

}  // namespace scaler
