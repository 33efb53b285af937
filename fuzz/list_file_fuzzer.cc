// Loading the list file: whatever the file holds, the loaded list keeps the
// list's invariants (trimmed, no empty line, no comment line), and saving it
// and loading it again gives it back.
#include <cstdint>
#include <string>

#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fileText(reinterpret_cast<const char*>(data), size);
  const std::string list = common::listEntries(fileText);
  fuzz::check(common::trim(list) == list, "the loaded list is trimmed");
  fuzz::check(list.find("\n\n") == std::string::npos, "no empty line in the list");
  fuzz::check(list.empty() || list[0] != '#', "the list does not begin with a comment line");
  fuzz::check(list.find("\n#") == std::string::npos, "no comment line inside the list");
  fuzz::check(list.size() <= fileText.size(), "loading never adds text");

  const std::string saved = common::listFileText(list);
  fuzz::check(saved.back() == '\n', "the file ends with LF");
  fuzz::check(common::listEntries(saved) == list, "save then load gives the list back");
  return 0;
}
