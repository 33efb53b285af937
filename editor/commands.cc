#include "editor/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
    makeBootLink();
  } else if (!deleteBootLink()) {
    // The link is still there, so the box must say so; the guard keeps this
    // programmatic tick from making the link anew.
    chkFlg = 1;
    hug::SET(chk_, 1);
  }
}

}  // namespace editor
