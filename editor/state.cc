/*
 * Defines the globals that the editor's code shares. resetState repeats their starting values by
 * hand, so a variable added here needs a line there too.
 */
#include "editor/state.h"

namespace editor {

std::string HOME, ConfP, BgPF, thumbPF;
std::string Run, StStop;
std::string imgLst;
int lstSZ = 0;
int keepFlg = 0;
std::string imgPF;
int chkFlg = 0;
std::string Title;
int winW = 0, winH = 0, Y = 0;
// The handles stay 0 until buildWindow stores the real ones.
hug::Handle win_ = 0, img_ = 0, lbl_ = 0, lst_ = 0, cboStyle_ = 0, btnStStop_ = 0, chk_ = 0;
hug::Handle btnAdd_ = 0, btnRem_ = 0, btnUp_ = 0, btnDn_ = 0, btnApply_ = 0, btnClose_ = 0;

void resetState() {
  HOME.clear();
  ConfP.clear();
  BgPF.clear();
  thumbPF.clear();
  Run.clear();
  StStop.clear();
  imgLst.clear();
  lstSZ = 0;
  keepFlg = 0;
  imgPF.clear();
  chkFlg = 0;
  Title.clear();
  winW = winH = Y = 0;
  win_ = img_ = lbl_ = lst_ = cboStyle_ = btnStStop_ = chk_ = 0;
  btnAdd_ = btnRem_ = btnUp_ = btnDn_ = btnApply_ = btnClose_ = 0;
}

}  // namespace editor
