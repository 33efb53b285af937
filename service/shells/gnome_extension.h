#pragma once

#include <string>
#include <vector>

#include "service/core/desktop_backup.h"

// The package's GNOME Shell extension (data/gnome-shell), which reports the active
// workspace on Wayland: which of its two folders the running shell accepts, and turning it
// on through org.gnome.shell enabled-extensions, the user's own value kept in the backup
// with the background's.
namespace marvot::shells::gnome {

// The backup's name for the list of enabled extensions.
constexpr char kEnabledExtensionsKey[] = "org.gnome.shell enabled-extensions";

// The extension's uuid that the running shell has installed and accepts (the ES module for
// 45 and later, the script for 43 and 44); "" with the reason the shell gives otherwise.
std::string acceptedExtension(std::string& why);

// The user's own value of enabled-extensions, as the backup keeps it.
SavedSetting enabledExtensionsSaved();

// Adds uuid to enabled-extensions unless it is there; false with the reason.
bool enableExtension(const std::string& uuid, std::string& error);

}  // namespace marvot::shells::gnome
