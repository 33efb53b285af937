// Placeholder until the widget layer lands: every operation does nothing.
#include "hug/hug.h"

#include <cstdlib>

namespace hug {
double HUG_FONT_SIZE_FACTOR = 1;
int pixels(int layoutUnits) { return layoutUnits; }
void INIT() {}
Handle WINDOW(const std::string&, int, int) { return 0; }
Handle BUTTON(const std::string&, int, int) { return 0; }
Handle STOCK(const std::string&, int, int) { return 0; }
Handle CHECK(const std::string&, int, int) { return 0; }
Handle MARK(const std::string&, int, int) { return 0; }
Handle COMBO(const std::string&, int, int) { return 0; }
Handle LIST(int, int) { return 0; }
Handle IMAGE(const std::string&, int, int) { return 0; }
Handle HUGENTRY(const std::string&, int, int) { return 0; }
void ATTACH(Handle, Handle, int, int) {}
void CALLBACK(Handle, Handler) {}
void TEXT(Handle, const std::string&) {}
int GET(Handle) { return -1; }
void SET(Handle, int) {}
std::string GRAB(Handle) { return std::string(); }
void DISPLAY() { std::exit(0); }
GtkWidget* gtkWidgetOf(Handle) { return nullptr; }
GtkWidget* outerWidgetOf(Handle) { return nullptr; }
}  // namespace hug
