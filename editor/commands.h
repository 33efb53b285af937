#pragma once

// Handlers of the command widgets: list editing, Apply, Close, the service
// switch and the autostart box.
namespace editor {

void btnADD();
void btnREM();
void btnUP();
void btnDN();
void btnAPPLY();
void btnCLOSE();
void btnStStop();
void chkBoot();

}  // namespace editor
