#pragma once

#include <string>
#include <vector>

// Running the real vendril and reading what it wrote.
namespace scalertest {

struct Result {
  int status = -1;
  std::string output;
  std::string errors;  // standard error
};

// Runs the built vendril with these arguments (after its name) and captures
// its standard output and standard error.
Result runVendril(const std::vector<std::string>& args);

// Writes a binary PPM of width x height with a smooth colour pattern.
void writePpm(const std::string& path, int width, int height);

// What a file's own header says: "png", "jpeg", "bmp", "tiff" or "ico" and the size;
// format empty when the bytes are none of these.
struct FileHeader {
  std::string format;
  long width = 0;
  long height = 0;
};
FileHeader readHeader(const std::string& path);

}  // namespace scalertest
