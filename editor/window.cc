#include "editor/window.h"

#include "browser/DirFileList.h"
#include "common/wallpaper_list.h"
#include "editor/commands.h"
#include "editor/preview.h"
#include "editor/state.h"
#include "hug/hug.h"

namespace editor {
namespace {

// Sizes and positions in layout units.
constexpr int kButtonColumnX = 300;
constexpr int kButtonW = 80;
constexpr int kButtonH = 25;
constexpr int kButtonStep = 30;
constexpr int kPreviewH = 320;

hug::Handle place(hug::Handle widget, int x, int y, hug::Handler handler = nullptr) {
  hug::ATTACH(win_, widget, x, y);
  if (handler) hug::CALLBACK(widget, handler);
  return widget;
}

// One of the stock buttons in the column under the preview, row counted from 0.
hug::Handle columnButton(const char* stockId, int row, hug::Handler handler) {
  return place(hug::STOCK(stockId, kButtonW, kButtonH), kButtonColumnX, Y + row * kButtonStep,
               handler);
}

void buildBottomRow() {
  btnStStop_ = place(hug::BUTTON(StStop, 120, 30), 5, winH - 35, btnStStop);
  // A fixed width cut the caption short in wider fonts. The button column to its right
  // leaves room for it in any font, as both grow with the font.
  chk_ = place(hug::CHECK("Run at Boot", hug::kContentWidth, 30), 140, winH - 35, chkBoot);
}

void buildPreview() {
  // Every non-empty list replaces this image with a thumbnail before the first
  // paint, and an empty list means imgPF is empty, so the empty path gives the
  // same picture without decoding a full-size image nobody sees.
  img_ = place(hug::IMAGE("", winW - 305, kPreviewH), 300, 0);
  Y = 320;
  lbl_ = place(hug::MARK(imgPF, winW - 395, 20), 385, Y);
}

void buildCommandColumn() {
  btnAdd_ = columnButton("gtk-add", 0, btnADD);
  btnRem_ = columnButton("gtk-remove", 1, btnREM);
  btnUp_ = columnButton("gtk-go-up", 2, btnUP);
  btnDn_ = columnButton("gtk-go-down", 3, btnDN);
  cboStyle_ = place(hug::COMBO(common::kModeWords.front(), kButtonW, kButtonH), kButtonColumnX,
                    Y + 4 * kButtonStep);
  btnApply_ = columnButton("gtk-apply", 5, btnAPPLY);
  btnClose_ = columnButton("gtk-close", 6, btnCLOSE);
}

}  // namespace

void buildWindow() {
  Title = "  Brisvel     A wallpaper for each desktop.";
  winW = 800;
  winH = 530;
  win_ = hug::WINDOW(Title, winW, winH);
  browser::win_ = win_;
  browser::FileClk = FileClk;
  browser::DirFileLists(imgPF, "i", 290, winH - 45, 5, 5);
  buildBottomRow();
  buildPreview();
  buildCommandColumn();
  lst_ = place(hug::LIST(winW - 390, 185), 385, Y + 20, ListClk);
  for (size_t i = 1; i < common::kModeWords.size(); ++i)
    hug::TEXT(cboStyle_, common::kModeWords[i]);
}

}  // namespace editor
