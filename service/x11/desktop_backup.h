#pragma once

#include <string>
#include <vector>

// The user's own settings of a desktop program, as they were before the service first
// changed them, kept in a file so that they come back even after a watcher was killed.
namespace marvot {

// One setting as it was: present with its value, or absent.
struct SavedSetting {
  std::string program;  // "xfdesktop", "pcmanfm" or "caja"
  std::string key;      // the program's own name for the setting
  bool present = false;
  std::string value;

  bool operator==(const SavedSetting& other) const {
    return program == other.program && key == other.key && present == other.present &&
           value == other.value;
  }
};

// $HOME/.brisvel/desktop-settings
std::string backupPath();

// One line per setting: program, key, "set" or "absent" and value, separated by tabs, with
// backslash, tab and line feed written as \\, \t and \n.
std::string backupText(const std::vector<SavedSetting>& settings);

// The settings of backupText's output; false for any line not of that form.
bool parseBackup(const std::string& text, std::vector<SavedSetting>& settings);

// Reads the backup file; false when there is none or it cannot be read as one.
bool readBackup(std::vector<SavedSetting>& settings);

// Writes the backup file whole (a new file renamed into place); false with the reason.
bool writeBackup(const std::vector<SavedSetting>& settings, std::string& error);

// Removes the backup file once its settings are back.
void removeBackup();

}  // namespace marvot
