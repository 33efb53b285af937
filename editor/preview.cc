#include "editor/preview.h"

#include "common/command.h"
#include "common/wallpaper_list.h"
#include "editor/state.h"
#include "hug/hug.h"

namespace editor {
namespace {

// A failed scaler leaves thumbPF as it was, the thumbnail of some earlier image;
// the empty path shows the toolkit's missing-image icon instead.
void showPreview() {
  const bool made = Thumb();
  hug::TEXT(img_, made ? thumbPF : std::string());
  hug::TEXT(lbl_, imgPF);
}

}  // namespace

bool Thumb() {
  const int status = common::runProgram({"vendril", "-i", imgPF, "-o", thumbPF, "500", "300", "9"},
                                        common::ChildOutput::kNull);
  return status == 0;
}

void ListClk() {
  imgPF = common::entryImagePath(hug::GRAB(lst_));
  showPreview();
}

void FileClk(const std::string& path) {
  imgPF = path;
  showPreview();
}

}  // namespace editor
