#pragma once

#include <string>
#include <vector>

// The wallpaper list file that the editor writes and the service reads, and the
// service switch in the settings file beside it: one reader for both programs.
namespace common {

// The mode words, in the order the editor offers them.
inline const std::vector<std::string> kModeWords = {"Scale", "Stretch", "Center", "Tile"};

// What stands between an entry's mode and its image path.
constexpr char kEntrySeparator[] = " : ";

// The whole text of a list file holding list (entries separated by LF): the
// fixed comment header, the list, one LF.
std::string listFileText(const std::string& list);

// The entries of a list file's text, as one text: the lines that are neither
// empty nor begin with "#", joined by LF, trimmed at both ends. A line that the
// trimming turns into a comment is dropped too, so a saved list reads back whole.
std::string listEntries(const std::string& fileText);

// listEntries split into its lines; none for a list without entries.
std::vector<std::string> entryLines(const std::string& fileText);

struct Entry {
  std::string mode;   // the text before the first " : ", without blanks and tabs around it
  std::string image;  // the text after it; empty when the entry has no " : "
  std::string line;   // the whole entry
};

// The fields of one entry. A CR at its end belongs to its line end (a list
// saved with CR LF line ends), not to the image path.
Entry entryOf(const std::string& line);

// The entries of a list file's text, in order, with their fields.
std::vector<Entry> parseWallpaperList(const std::string& fileText);

// The image path the editor previews and adds for an entry: the image field;
// for an entry without " : ", the text after its last blank, or all of it.
std::string entryImagePath(const std::string& line);

// home + "/.brisvel/brisvel.lst"
std::string wallpaperListPath(const std::string& home);

// Reads and parses the list file; false with a one-line message naming it when
// it cannot be read (it is missing, unreadable or not a regular file).
bool readWallpaperList(const std::string& path, std::vector<Entry>& entries, std::string& error);

// home + "/.desktop.conf"
std::string settingsPath(const std::string& home);

// The service switch in the settings file's text, read as data and never run:
// the value of the last line assigning Run (Run=on, Run="on" or Run='on', blanks
// before it allowed); empty when no line does.
std::string runSwitch(const std::string& settingsText);

// The value of the last line of the settings file's text that assigns name, read
// as runSwitch reads Run's.
std::string settingValue(const std::string& settingsText, const std::string& name);

// runSwitch of the settings file at path, trimmed; empty when it cannot be read.
std::string readRunSwitch(const std::string& path);

}  // namespace common
