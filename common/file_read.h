#pragma once

#include <string>

// Looking at and reading files by path, so that every program asks the same
// questions the same way.
namespace common {

// True when something stands at path, links followed (a dangling link is nothing).
bool pathExists(const std::string& path);

// Reads the whole regular file at path (links followed) into text. Never waits
// on a FIFO or device: anything but a regular file fails at once. False with
// the system's reason in error ("Not a regular file" for other kinds) otherwise;
// errno then holds the cause (EINVAL for another kind).
bool readWholeFile(const std::string& path, std::string& text, std::string* error = nullptr);

}  // namespace common
