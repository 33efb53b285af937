#pragma once

#include <string>
#include <vector>

// The editor's command line: it opens its window whatever it is given, except
// for the two options every program answers.
namespace editor {

// What `brisvel --help` or `brisvel --version` prints, for the first of the two
// among the arguments (the program's name not included); empty when neither is given.
std::string standardOptionText(const std::vector<std::string>& arguments);

}  // namespace editor
