#include "browser/panel.h"

#include <string>

#include "browser/DirFileList.h"
#include "browser/listing.h"
#include "browser/paths.h"
#include "browser/state.h"
#include "hug/hug.h"

namespace browser {
namespace {

const char* const kParentRow = " * *";

// Appends each NUL-ended name of names as a row and returns how many rows it added.
int appendRows(hug::Handle list, const std::string& names) {
  int rows = 0;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    // An empty text would empty the list instead of adding a row.
    if (end > start) {
      hug::TEXT(list, names.substr(start, end - start));
      ++rows;
    }
    start = end + 1;
  }
  return rows;
}

}  // namespace

void refLists() {
  sepDirsFiles();
  hug::TEXT(lstDir_, "");
  hug::TEXT(lstFile_, "");
  if (dflPath != "/") hug::TEXT(lstDir_, kParentRow);
  if (eFlg == 1) {
    eFlg = 0;
    return;
  }
  dirSz = appendRows(lstDir_, DIRs);
  fileSz = appendRows(lstFile_, FILEs);
}

void lstDir() {
  const std::string name = hug::GRAB(lstDir_);
  // The refill below empties this list while the picked row is selected, which
  // reports one more change from inside it; that echo is not a pick.
  if (lstFlg == 1) {
    lstFlg = 0;
    return;
  }
  lstFlg = 1;
  dflPath = name == kParentRow ? parentDirectory(dflPath) : dflPath + name + "/";
  hug::TEXT(dflPath_, dflPath);
  rememberDirectory(dflPath);
  refLists();
}

void lstFile() {
  // Emptying the list during a refill reports a change with no row selected:
  // taking that for a pick would hand the folder itself to the host.
  if (hug::GET(lstFile_) < 0) return;
  if (dflPath.empty() || dflPath.back() != '/') dflPath += '/';
  if (FileClk) FileClk(dflPath + hug::GRAB(lstFile_));
}

void setPath() {
  dflPath = hug::GRAB(dflPath_);
  rememberDirectory(dflPath);
  refLists();
}

}  // namespace browser
