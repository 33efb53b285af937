#pragma once

#include <string>
#include <vector>

#include "service/x11/desktop_backup.h"

// GSettings keys as the drivers change them and the backup keeps them: a key is named
// "schema key", its value is GVariant text, and the user's own value is what the user set,
// absent when the key still has its default.
namespace marvot::shells {

struct KeyValue {
  std::string schema, key;
  std::string value;  // GVariant text, such as 'scaled'
};

// The backup's name for a key: "org.gnome.desktop.background picture-uri".
std::string keyName(const std::string& schema, const std::string& key);

// True when schema is installed and has key (a missing schema would end the process).
bool keyInstalled(const std::string& schema, const std::string& key);

// text as a GVariant string: quoted, with quotes and backslashes escaped.
std::string quotedText(const std::string& text);

// The user's own value of each key now, recorded under program.
std::vector<SavedSetting> userValues(const std::string& program, const std::vector<KeyValue>& keys);

// Writes every value, each schema's keys at once so the shell redraws once, and waits
// until they reach the settings store; false with the reason.
bool writeValues(const std::vector<KeyValue>& values, std::string& error);

// Gives program's saved keys back: the user's value written, or the key reset.
void giveBackValues(const std::string& program, const std::vector<SavedSetting>& settings);

}  // namespace marvot::shells
