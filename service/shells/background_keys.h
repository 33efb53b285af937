#pragma once

#include <string>
#include <vector>

#include "service/core/render.h"
#include "service/core/wallpaper.h"
#include "service/shells/settings_keys.h"

// The background settings GNOME's schema has and Cinnamon's copies (picture-uri,
// picture-options, primary-color, color-shading-type; picture-uri-dark under the dark
// style where the schema has it), shown for a list entry and given back.
namespace marvot::shells {

struct BackgroundSettings {
  std::string program;  // the driver's name
  std::string schema;   // such as "org.gnome.desktop.background"
  // Keys of other schemas held at these values while the service drives the shell, such
  // as a fade that would delay every switch.
  std::vector<KeyValue> whileDriven;
};

// Every installed key show changes, with the values that show choice; for a null choice
// the values are empty (the keys alone, as the backup lists them).
std::vector<KeyValue> backgroundValues(const BackgroundSettings& background, const Choice* choice);

// The user's own values of every key backgroundValues names.
std::vector<SavedSetting> saveBackground(const BackgroundSettings& background);

// Writes backgroundValues for choice; false with the reason.
bool showBackground(const BackgroundSettings& background, const Choice& choice, std::string& error);

}  // namespace marvot::shells
