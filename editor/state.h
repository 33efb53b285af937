#pragma once

#include <string>

#include "hug/hug.h"

// The editor's program-wide state, alive from start-up to the end of the process.
namespace editor {

// Files and folders, fixed at start-up.
extern std::string HOME;     // $HOME, empty when unset
extern std::string ConfP;    // HOME + "/.brisvel"
extern std::string BgPF;     // ConfP + "/brisvel.lst"
extern std::string thumbPF;  // ConfP + "/thumb.png"

// Service state as read at start-up, and the caption chosen from it.
extern std::string Run;
extern std::string StStop;

// The wallpaper list: entries separated by single LFs, trimmed, no empty lines.
extern std::string imgLst;
extern int lstSZ;  // number of entries == rows in lst_

// 1 when BgPF existed at start-up but could not be read: saving the list
// loaded in its place would replace the user's entries with none, so Apply
// leaves that file alone.
extern int keepFlg;

// The image selected for preview and for Add.
extern std::string imgPF;

// 1 while a tick of the "Run at Boot" box made by the program is pending.
extern int chkFlg;

// Window layout, in layout units.
extern std::string Title;
extern int winW;
extern int winH;
extern int Y;

// Widget handles.
extern hug::Handle win_, img_, lbl_, lst_, cboStyle_, btnStStop_, chk_;
extern hug::Handle btnAdd_, btnRem_, btnUp_, btnDn_, btnApply_, btnClose_;

// Back to the values before start-up, for tests.
void resetState();

}  // namespace editor
