// The editor and the service read one list file: whatever list the editor
// holds, loaded from any file and with one entry added, the shared reader
// reads back from what the editor writes the same entries, and every entry's
// image is the path the editor previews.
#include <cstdint>
#include <string>
#include <vector>

#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "fuzz/check.h"

namespace {

std::vector<std::string> linesOf(const std::string& list) {
  std::vector<std::string> lines;
  if (list.empty()) return lines;
  size_t start = 0;
  for (size_t end = list.find('\n'); end != std::string::npos; end = list.find('\n', start)) {
    lines.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(list.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Before the first NUL: a list file to load; after it: the first byte picks a
  // mode word, the rest is the picked image's path (a file name holds no LF).
  const auto [fileText, pick] = fuzz::splitAtNul(data, size);
  std::string list = common::listEntries(fileText);
  std::string mode, image;
  if (!pick.empty()) {
    mode = common::kModeWords[static_cast<unsigned char>(pick[0]) % common::kModeWords.size()];
    image = pick.substr(
        1, pick.find('\n', 1) == std::string::npos ? std::string::npos : pick.find('\n', 1) - 1);
  }
  // Add as the editor does it.
  if (!image.empty()) list = common::trim(list + "\n" + mode + common::kEntrySeparator + image);

  const std::vector<std::string> rows = linesOf(list);
  const std::vector<common::Entry> entries = common::parseWallpaperList(common::listFileText(list));
  fuzz::check(entries.size() == rows.size(), "as many entries as the editor has rows");
  for (size_t i = 0; i < rows.size() && i < entries.size(); ++i) {
    fuzz::check(entries[i].line == rows[i], "each entry reads back as the editor's row");
    if (rows[i].find(common::kEntrySeparator) != std::string::npos) {
      fuzz::check(common::entryImagePath(rows[i]) == entries[i].image,
                  "the editor previews the image the service shows");
    } else {
      fuzz::check(entries[i].image.empty(), "an entry without a separator names no image");
    }
  }
  // The added entry keeps its mode and its whole path, blanks and separators
  // included, unless the list's trim took blanks or a CR off the path's end.
  if (!image.empty() && !entries.empty() && common::trim(image) == image) {
    fuzz::check(entries.back().mode == mode, "the added entry keeps its mode");
    fuzz::check(entries.back().image == image, "the added entry keeps its whole path");
  }
  return 0;
}
