#pragma once

#include <string>

// Temporary files written beside the file they will replace carry the writer's
// process id, so that a writer killed before its rename can be cleaned up after.
namespace common {

// stem + this process's id + "-", the start of a temporary file's name.
std::string tempNamePrefix(const std::string& stem);

// Removes the regular files in folder named stem + <pid> + "-..." whose process
// no longer exists; files of live processes (and any other names) stay.
void removeStaleTemps(const std::string& folder, const std::string& stem);

}  // namespace common
