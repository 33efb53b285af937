/*
 * Holds the path, listing results, counters and widget handles that the handlers, the listing and
 * the layout pass to one another through globals instead of parameters.
 */
#include "browser/state.h"

namespace browser {

std::string dflPath;
std::string Filter;
std::string DIRs;
std::string FILEs;
int eFlg = 0;
int itemSZ = 0;
int fSZ = 0;
int lstFlg = 0;
int dirSz = 0;
int fileSz = 0;
int per = 0;
int dirH = 0;
hug::Handle dflPath_ = 0, dflSetPath_ = 0, lstDir_ = 0, lstFile_ = 0;

void resetState() {
  dflPath.clear();
  Filter.clear();
  DIRs.clear();
  FILEs.clear();
  eFlg = itemSZ = fSZ = 0;
  lstFlg = dirSz = fileSz = 0;
  per = dirH = 0;
  dflPath_ = dflSetPath_ = lstDir_ = lstFile_ = 0;
}

}  // namespace browser
