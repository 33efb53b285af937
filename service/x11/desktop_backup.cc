/*
 * Keeps a list of settings as tab-separated lines in a file under the home directory and reads it
 * back. writeBackup turns the list into text with backupText; readBackup hands the file's text to
 * parseBackup, which splits each line into fields and unescapes them. Splitting comes before
 * unescaping, which works because escaped leaves no raw tab or line feed inside a field. Reading
 * is strict: one malformed line fails the whole text.
 */
#include "service/x11/desktop_backup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_read.h"
#include "common/file_replace.h"

namespace marvot {
namespace {

// The backslash has to be escaped too: otherwise a value holding a backslash followed by the
// letter t would come back as a tab.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

bool unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps on to the character after the backslash; a backslash that ends the text has none and
    // makes the field invalid.
    if (++i == text.size()) return false;
    if (text[i] == '\\')
      out += '\\';
    else if (text[i] == 't')
      out += '\t';
    else if (text[i] == 'n')
      out += '\n';
    else
      return false;
  }
  return true;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // For the last field tab is npos, and substr cuts the oversized length down to the rest of the
    // line. A line ending in a tab yields a final empty field, so a setting with an empty value
    // still has its four.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool parseLine(const std::string& line, SavedSetting& setting) {
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 4 || (fields[2] != "set" && fields[2] != "absent")) return false;
  setting.present = fields[2] == "set";
  // The value may be empty, but a setting without a program or key could not be told apart from
  // others and is refused.
  return unescaped(fields[0], setting.program) && unescaped(fields[1], setting.key) &&
         unescaped(fields[3], setting.value) && !setting.program.empty() && !setting.key.empty();
}

}  // namespace

std::string backupPath() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.brisvel/desktop-settings";
}

std::string backupText(const std::vector<SavedSetting>& settings) {
  std::string text;
  for (const SavedSetting& setting : settings)
    text += escaped(setting.program) + "\t" + escaped(setting.key) + "\t" +
            (setting.present ? "set" : "absent") + "\t" + escaped(setting.value) + "\n";
  return text;
}

bool parseBackup(const std::string& text, std::vector<SavedSetting>& settings) {
  settings.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // backupText ends each line with a line feed, so a last line without one is taken as cut
    // short. Empty text passes as an empty list.
    if (end == std::string::npos) return false;
    SavedSetting setting;
    if (!parseLine(text.substr(start, end - start), setting)) return false;
    settings.push_back(setting);
    start = end + 1;
  }
  return true;
}

bool readBackup(std::vector<SavedSetting>& settings) {
  std::string text;
  return common::readWholeFile(backupPath(), text) && parseBackup(text, settings);
}

bool writeBackup(const std::vector<SavedSetting>& settings, std::string& error) {
  common::ReplaceOptions options;
  options.tempStem = ".desktop-settings-";
  // Only the owner may read or write a newly made file, since it holds the user's own settings.
  options.newFileMode = 0600;
  if (common::replaceFileText(backupPath(), backupText(settings), options)) return true;
  error = "cannot write " + backupPath() + ": " + std::strerror(errno);
  return false;
}

// The result of unlink is ignored, so having no file to remove is no error.
void removeBackup() { unlink(backupPath().c_str()); }

}  // namespace marvot
