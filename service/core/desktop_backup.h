#pragma once

#include <string>
#include <vector>

// The user's own settings of a desktop program, as they were before the service first
// changed them, kept in a file so that they come back even after a watcher was killed.
// The file is the service's own: a regular file of the user's, written whole, mode 0600.
// Anything else standing there is never read, written through, renamed or removed.
namespace marvot {

// One setting as it was: present with its value, or absent.
struct SavedSetting {
  std::string program;  // "xfdesktop", "pcmanfm", "caja", or a shell driver's name ("gnome", ...)
  std::string key;      // the program's own name for the setting
  bool present = false;
  std::string value;

  bool operator==(const SavedSetting& other) const {
    return program == other.program && key == other.key && present == other.present &&
           value == other.value;
  }
};

// The most a backup may hold; a desktop program's settings are far smaller.
constexpr size_t kMaxBackupBytes = 1 << 20;

// $HOME/.brisvel/desktop-settings
std::string backupPath();

// One line per setting: program, key, "set" or "absent" and value, separated by tabs, with
// backslash, tab and line feed written as \\, \t and \n.
std::string backupText(const std::vector<SavedSetting>& settings);

// The settings of backupText's output; false for any line not of that form, and for a
// setting the service never changes (changedByService) or one named twice. (An absent
// setting may have a value: what the program showed without it, pcmanfm's defaults.)
bool parseBackup(const std::string& text, std::vector<SavedSetting>& settings);

// Reads the backup: true with its settings, or with none when there is no backup. False
// with one message naming the file in error when it is refused: a link, not a regular
// file, another user's, or with a second name (a hard link) is left alone; one of the
// user's own past kMaxBackupBytes or not parseBackup's is renamed to a free name
// beside it (".refused", ".refused-2", ...), so nothing is lost; nothing comes back
// from either.
bool readBackup(std::vector<SavedSetting>& settings, std::string& error);

// Writes the backup file whole: a new file of mode 0600 renamed into place, never through
// a link. Refused, as readBackup refuses, where something not the service's own stands
// there; false with one message naming the file in error then and on any failure.
bool writeBackup(const std::vector<SavedSetting>& settings, std::string& error);

// Removes the backup file once its settings are back, when it is the service's own.
void removeBackup();

}  // namespace marvot
