#include "browser/DirFileList.h"

#include "browser/panel.h"
#include "browser/paths.h"
#include "browser/state.h"

namespace browser {

hug::Handle win_ = 0;
void (*FileClk)(const std::string& path) = nullptr;

namespace {

// Layout units: the entry row's height (and the "@" button's side), and the
// gap between the entry row and the directory list and between the two lists.
constexpr int kRowHeight = 30;
constexpr int kGap = 5;

void placeEntryRow(int width, int x, int y) {
  dflPath_ = hug::HUGENTRY(dflPath, width - kRowHeight, kRowHeight);
  hug::ATTACH(win_, dflPath_, x, y);
  dflSetPath_ = hug::BUTTON("@", kRowHeight, kRowHeight);
  hug::ATTACH(win_, dflSetPath_, x + width - kRowHeight, y);
  hug::CALLBACK(dflSetPath_, setPath);
}

// The directory list takes four tenths of what the entry row and the gaps
// leave, the file list the rest, so that it ends exactly at y + height.
void placeLists(int width, int height, int x, int y) {
  const int listsHeight = height - kRowHeight - 2 * kGap;
  per = listsHeight / 10;
  dirH = 4 * per;
  lstDir_ = hug::LIST(width, dirH);
  hug::ATTACH(win_, lstDir_, x, y + kRowHeight + kGap);
  hug::CALLBACK(lstDir_, lstDir);
  lstFile_ = hug::LIST(width, listsHeight - dirH);
  hug::ATTACH(win_, lstFile_, x, y + kRowHeight + 2 * kGap + dirH);
  hug::CALLBACK(lstFile_, lstFile);
}

}  // namespace

void DirFileLists(const std::string& path, const std::string& filter, int width, int height, int x,
                  int y) {
  Filter = filter;
  dflPath = startDirectory(path);
  placeEntryRow(width, x, y);
  placeLists(width, height, x, y);
  refLists();
}

}  // namespace browser
