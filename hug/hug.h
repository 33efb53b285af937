#pragma once

#include <string>

// A thin widget layer over GTK+ 2. Constructors make one widget each and return
// its handle; sizes and positions are layout units, scaled to pixels by
// HUG_FONT_SIZE_FACTOR. Handlers run synchronously, also from inside TEXT and
// SET when those change a list's selection or a check box's state.
namespace hug {

using Handle = int;          // 0 is never a valid handle
using Handler = void (*)();  // whatever the toolkit passes is dropped

// Desktop font size in points / 10; set by INIT.
extern double HUG_FONT_SIZE_FACTOR;

// Layout units to whole pixels, rounded to nearest.
int pixels(int layoutUnits);

// A constructor's width that ATTACH leaves to the widget: as wide as its content
// needs in the font it is shown in.
constexpr int kContentWidth = -1;

// gtk_init without the program's arguments; then the font factor.
void INIT();

Handle WINDOW(const std::string& title, int width, int height);
Handle BUTTON(const std::string& caption, int width, int height);
Handle STOCK(const std::string& stockId, int width, int height);
Handle CHECK(const std::string& caption, int width, int height);
Handle MARK(const std::string& text, int width, int height);
Handle COMBO(const std::string& firstItem, int width, int height);
Handle LIST(int width, int height);
Handle IMAGE(const std::string& file, int width, int height);
Handle HUGENTRY(const std::string& text, int width, int height);

// Puts widget into window's fixed container at x, y with its constructor's size.
void ATTACH(Handle window, Handle widget, int x, int y);

// Runs handler on the widget's main event (clicked, changed, activate, ...).
void CALLBACK(Handle widget, Handler handler);

// Texts that are not valid UTF-8 (file names are bytes) are shown in GLib's
// display form for file names; GRAB of a label, entry or list row still gives
// the bytes TEXT was given while that form is shown.
void TEXT(Handle widget, const std::string& text);
int GET(Handle widget);
void SET(Handle widget, int value);
std::string GRAB(Handle widget);

// gtk_main; never returns.
[[noreturn]] void DISPLAY();

}  // namespace hug

// For tests and for code that must reach the toolkit itself.
typedef struct _GtkWidget GtkWidget;
namespace hug {
// The GTK+ widget behind handle: for a LIST the tree view (not its scrolled
// window), for an IMAGE the GtkImage (not its event box), else the handle's widget.
GtkWidget* gtkWidgetOf(Handle widget);
// The widget placed by ATTACH (scrolled window, event box, or the widget itself).
GtkWidget* outerWidgetOf(Handle widget);
}  // namespace hug
