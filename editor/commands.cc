#include "editor/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/trim.h"
#include "editor/list_file.h"
#include "editor/list_ops.h"
#include "editor/list_widget.h"
#include "editor/service.h"
#include "editor/state.h"
#include "hug/hug.h"

namespace editor {
namespace {

constexpr char kStop[] = "Stop Brisvel";
constexpr char kStart[] = "Start Brisvel";

bool serviceOn() { return hug::GRAB(btnStStop_) == kStop; }

// A fresh account has no Startup folder, where the link command alone would
// fail while the box said otherwise. True when the link stands there after the
// command; otherwise one line on standard error says why not. A user install
// into a folder of one's own leaves the link's target missing: that is said too.
bool makeCheckedBootLink() {
  const std::string folder = HOME + "/Startup";
  const int made = mkdir(folder.c_str(), 0755);
  const int folderError = (made == 0 || errno == EEXIST) ? 0 : errno;
  makeBootLink();
  const std::string link = bootLinkPath();
  struct stat st {};
  const bool there = lstat(link.c_str(), &st) == 0;
  const int linkError = errno;
  if (there && S_ISLNK(st.st_mode)) {
    // The link stays, as the box promises; the user learns why login will start nothing.
    const std::string advice = missingBootTargetAdvice();
    if (!advice.empty()) std::fprintf(stderr, "brisvel: %s\n", advice.c_str());
    std::fflush(stderr);
    return true;
  }
  const char* reason = folderError != 0 ? std::strerror(folderError)
                       : there          ? "not a symbolic link"
                                        : std::strerror(linkError);
  std::fprintf(stderr, "brisvel: cannot make %s: %s\n", link.c_str(), reason);
  std::fflush(stderr);
  return false;
}

}  // namespace

void btnADD() {
  if (imgPF.empty()) return;
  const std::string entry = hug::GRAB(cboStyle_) + " : " + imgPF;
  imgLst = common::trim(imgLst + "\n" + entry);
  hug::TEXT(lst_, entry);
  ++lstSZ;
}

void btnREM() {
  const int a = hug::GET(lst_);
  if (a == -1) return;
  imgLst = DELNUM(imgLst, a);
  lstREF();
  if (lstSZ > 0) hug::SET(lst_, std::min(a, lstSZ - 1));
}

void btnUP() {
  const int n = hug::GET(lst_);
  if (n <= 0) return;
  imgLst = UPNUM(imgLst, n);
  lstREF();
  hug::SET(lst_, n - 1);
}

void btnDN() {
  const int a = hug::GET(lst_);
  if (a == -1 || a == lstSZ - 1) return;
  imgLst = DNNUM(imgLst, a);
  lstREF();
  hug::SET(lst_, a + 1);
}

void btnAPPLY() {
  lstSAVE();
  if (serviceOn()) runService();
}

void btnCLOSE() {
  std::fflush(stdout);
  std::exit(0);
}

void btnStStop() {
  if (!serviceOn()) {
    hug::TEXT(btnStStop_, kStop);
    switchService(true);
    runService();
  } else {
    hug::TEXT(btnStStop_, kStart);
    switchService(false);
  }
}

void chkBoot() {
  if (chkFlg == 1) {
    chkFlg = 0;
    return;
  }
  if (hug::GET(chk_) == 1) {
    if (!makeCheckedBootLink()) {
      // The guard keeps this programmatic untick from deleting anything.
      chkFlg = 1;
      hug::SET(chk_, 0);
    }
  } else if (!deleteBootLink()) {
    // The link is still there, so the box must say so; the guard keeps this
    // programmatic tick from making the link anew.
    chkFlg = 1;
    hug::SET(chk_, 1);
  } else if (!serviceOn()) {
    // Nothing of the service runs in this session any more, nor will at the next
    // login: the desktop programs' backgrounds are the user's own again now. While it
    // is on, they stay with it until Stop, or come back at the next login.
    giveBackDesktopSettings();
  }
}

}  // namespace editor
