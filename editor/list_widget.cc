#include "editor/list_widget.h"

#include "editor/state.h"
#include "hug/hug.h"

namespace editor {

void lstREF() {
  hug::TEXT(lst_, "");
  if (imgLst.empty()) {
    lstSZ = 0;
    return;
  }
  lstSZ = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = imgLst.find('\n', start);
    hug::TEXT(lst_, imgLst.substr(start, end == std::string::npos ? end : end - start));
    ++lstSZ;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace editor
