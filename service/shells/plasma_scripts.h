#pragma once

#include <map>
#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/render.h"

// The desktop scripts Plasma's shell runs for the driver (org.kde.PlasmaShell.evaluateScript,
// the one way to its wallpapers that 5.27 offers). Every text from outside goes into a
// script only as a string literal with every character outside a small safe set escaped,
// so that no file name can become code.
namespace marvot::shells::plasma {

// The wallpaper plugin that shows one image, and the settings of it the driver changes.
constexpr char kImagePlugin[] = "org.kde.image";
// Every setting show() changes on a desktop containment: its wallpaper plugin, then the
// plugin's own settings. A saved setting's key is the containment's number, "/" and one of
// these.
const std::vector<std::string>& settingNames();
constexpr char kPluginSetting[] = "wallpaperplugin";

// text as a JavaScript string literal; false when text is not UTF-8.
bool scriptString(const std::string& text, std::string& literal);

// Plasma's FillMode for mode (Qt's Image fill modes): stretch 0, fit 1, tile 3, pad 6.
int fillMode(Mode mode);

// Shows the image at imageUri in fill on every desktop containment of screen, and prints
// how many there were.
std::string showScript(int screen, const std::string& imageUri, int fill);

// Prints, as JSON, each desktop containment's number, screen, wallpaper plugin and those of
// settingNames() that it has: [{"id":1,"screen":0,"plugin":"…","values":{"Image":"…"}}].
// A setting written empty is one it does not have: Plasma reads it as the default, and
// giveBackScript writes a setting the user never had so (Plasma 6 keeps the empty key).
std::string readScript();

// The settings of readScript's output; false for output not of that form.
bool parseRead(const std::string& output, std::vector<SavedSetting>& settings);

// Writes each saved setting back on its containment; one the user never had is written
// empty, which Plasma reads as the setting's default (its scripts cannot remove a key).
std::string giveBackScript(const std::vector<SavedSetting>& settings);

// Prints the number of screens.
std::string screenCountScript();

// Prints each desktop containment's number and screen, one "id screen" a line.
std::string screensScript();
// The containments' screens of screensScript's output, by number.
std::map<long, int> parseScreens(const std::string& output);

// A colour as Plasma's settings file holds it ("r,g,b" or "r,g,b,a"), as "#rrggbb" (Qt's
// colour names do not read the first form); "" for text of neither form. "#…" is itself.
std::string colourName(const std::string& setting);

}  // namespace marvot::shells::plasma
