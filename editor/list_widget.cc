/*
 * Rebuilds the rows of lst_ from imgLst, one per line, and counts them in lstSZ.
 */
#include "editor/list_widget.h"

#include "editor/state.h"
#include "hug/hug.h"

namespace editor {

void lstREF() {
  hug::TEXT(lst_, "");
  lstSZ = 0;
  // Without this return an empty list would get one empty row.
  if (imgLst.empty()) return;
  for (size_t start = 0;;) {
    const size_t end = imgLst.find('\n', start);
    hug::TEXT(lst_,
              imgLst.substr(start, end == std::string::npos ? std::string::npos : end - start));
    ++lstSZ;
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace editor
