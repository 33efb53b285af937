// Placeholder until the command handlers land: each does nothing.
#include "editor/commands.h"

namespace editor {
void btnADD() {}
void btnREM() {}
void btnUP() {}
void btnDN() {}
void btnAPPLY() {}
void btnCLOSE() {}
void btnStStop() {}
void chkBoot() {}
}  // namespace editor
