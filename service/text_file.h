#pragma once

#include <string>

// Reading the small text files the service depends on, so that no file can make it wait.
namespace marvot {

// Reads the whole of path, which must be a regular file of at most maxBytes. A FIFO, a
// device or a folder is refused at once without being read (it is opened without
// blocking). False with a one-line message naming path and the reason otherwise.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text,
                     std::string& error);

}  // namespace marvot
