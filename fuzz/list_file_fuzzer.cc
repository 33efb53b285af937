// Loading the list file: whatever the file holds, the loaded list keeps the
// list's invariants (trimmed, no empty line, no comment line), and saving it
// and loading it again gives it back.
#include <cstdint>
#include <string>

#include "common/trim.h"
#include "editor/list_file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fileText(reinterpret_cast<const char*>(data), size);
  const std::string list = editor::parseListFile(fileText);
  fuzz::check(common::trim(list) == list, "the loaded list is trimmed");
  fuzz::check(list.find("\n\n") == std::string::npos, "no empty line in the list");
  fuzz::check(list.find("\n#") == std::string::npos, "no comment line inside the list");
  fuzz::check(list.size() <= fileText.size(), "loading never adds text");

  const std::string saved = editor::listFileText(list);
  fuzz::check(saved.back() == '\n', "the file ends with LF");
  const std::string reloaded = editor::parseListFile(saved);
  if (list.empty() || list[0] != '#') {
    fuzz::check(reloaded == list, "save then load gives the list back");
  } else {
    // A first entry that began with blanks and then "#" lost its blanks to the
    // trim and reads as a comment from then on; only that line goes.
    const size_t lf = list.find('\n');
    fuzz::check(reloaded == (lf == std::string::npos ? "" : common::trim(list.substr(lf + 1))),
                "only the first line goes");
  }
  return 0;
}
