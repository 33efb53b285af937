/*
 * Turns saved desktop settings into lines of text and back, and keeps that text in one file under
 * the home directory. Reading opens the file, checks type, owner and link count on the open file,
 * bounds its size and parses it strictly, so one bad line rejects the whole. A place that fails
 * the ownership checks is only reported; a file that passes them but has unfit content is renamed
 * aside if possible. Writing fills a temporary file and renames it over the old one, so a reader
 * finds either the old text or the new.
 */
#include "service/core/desktop_backup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "common/unique_fd.h"
#include "service/core/desktop_keys.h"

namespace marvot {
namespace {

constexpr char kKeptAlone[] = "; it is left alone and the desktop programs' settings with it";

// No raw tab or line feed is left in the result, which frees both to separate fields and lines.
// The backslash is doubled so that a value holding a backslash and a t does not come back as a
// tab.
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
    // Steps onto the escaped character, so a pair is consumed whole: two backslashes and a t give
    // one backslash and a t, not a tab. A backslash at the very end is refused, as is any escape
    // that escaped() does not write.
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
    // At the last field tab is npos, and substr cuts the overlong count at the end of the line. An
    // empty value after the last tab still counts as a field, so such a line has its four.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool parseLine(const std::string& line, SavedSetting& setting) {
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 4 || (fields[2] != "set" && fields[2] != "absent")) return false;
  setting.present = fields[2] == "set";
  // changedByService comes after the unescaping because it needs the plain program and key. It
  // keeps a file from bringing in settings that the service does not change.
  return unescaped(fields[0], setting.program) && unescaped(fields[1], setting.key) &&
         unescaped(fields[3], setting.value) && changedByService(setting.program, setting.key);
}

// Why what stands at the backup's place is not the service's own; "" when it is.
std::string notOurs(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_uid != geteuid()) return "belongs to another user";
  if (st.st_nlink != 1) return "has other names (hard links)";
  return "";
}

// The backup's place as it stands: "" when it is the service's own or not there.
std::string placeRefusal(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";
  const std::string why = notOurs(st);
  return why.empty() ? "" : path + " " + why + ", not a backup of marvot's own" + kKeptAlone;
}

// Renames the refused backup, still the file that was read, to the first free name.
std::string setAside(const std::string& path, const struct stat& read) {
  // Device and inode are compared so that a file put at this path since the reading is not renamed
  // in place of the one refused.
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 || now.st_dev != read.st_dev || now.st_ino != read.st_ino)
    return "";
  for (int n = 1; n <= 100; ++n) {
    const std::string aside = path + ".refused" + (n == 1 ? "" : "-" + std::to_string(n));
    // RENAME_NOREPLACE makes the test for a free name and the rename one step, so an earlier
    // refused backup is not overwritten. A taken name leads on to the next, up to 100; any other
    // error ends the search.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno != EEXIST) break;
  }
  return "";
}

bool refuseContent(const std::string& path, const struct stat& st, const std::string& why,
                   std::string& error) {
  const std::string aside = setAside(path, st);
  error = path + " " + why + ", so nothing is given back from it; " +
          (aside.empty() ? "it is left where it is" : "it was renamed to " + aside);
  return false;
}

bool readBounded(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    // Going past the limit also returns true; the caller tells by the size of text. A huge file
    // thus costs at most one buffer more than the limit.
    if (text.size() > kMaxBackupBytes) return true;
  }
}

bool writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // A write may take only part of the bytes, so the next one goes on from done.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  std::set<std::pair<std::string, std::string>> named;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // The last line needs its line feed too, so a file cut off within a line is refused instead of
    // giving a shortened value. An empty text is valid and holds no settings.
    if (end == std::string::npos) return false;
    SavedSetting setting;
    // A setting named twice is refused, since nothing tells which of the two values was the
    // user's.
    if (!parseLine(text.substr(start, end - start), setting) ||
        !named.insert({setting.program, setting.key}).second)
      return false;
    settings.push_back(setting);
    start = end + 1;
  }
  return true;
}

bool readBackup(std::vector<SavedSetting>& settings, std::string& error) {
  settings.clear();
  const std::string path = backupPath();
  // O_NOFOLLOW: a link is refused rather than read; O_NONBLOCK: a FIFO does not wait.
  common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() && errno == ENOENT) return true;
  struct stat st;
  // The open fails on a symbolic link, among others; this second look gives the reason in place of
  // a bare system error.
  if (!fd.valid() && lstat(path.c_str(), &st) == 0 && !notOurs(st).empty()) {
    error = placeRefusal(path);
    return false;
  }
  // fstat describes the very file that was opened, whatever the path leads to by now.
  // refuseContent later needs the same st to recognise it.
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno) + kKeptAlone;
    return false;
  }
  if (!notOurs(st).empty()) {
    error = path + " " + notOurs(st) + ", not a backup of marvot's own" + kKeptAlone;
    return false;
  }
  std::string text;
  if (!readBounded(fd.get(), text)) {
    error = "cannot read " + path + ": " + std::strerror(errno) + kKeptAlone;
    return false;
  }
  if (text.size() > kMaxBackupBytes)
    return refuseContent(path, st, "is larger than a backup of marvot's can be", error);
  if (!parseBackup(text, settings)) {
    // parseBackup leaves the settings of the lines before the bad one, and none of them may be
    // given back.
    settings.clear();
    return refuseContent(path, st, "holds more than settings marvot changes, or is damaged", error);
  }
  return true;
}

bool writeBackup(const std::vector<SavedSetting>& settings, std::string& error) {
  const std::string path = backupPath();
  error = placeRefusal(path);
  if (!error.empty()) return false;
  const std::string text = backupText(settings);
  // The same limit as in readBackup, so that a backup written here is not refused for its size
  // later.
  if (text.size() > kMaxBackupBytes) {
    error = "cannot write " + path +
            ": the settings to keep are larger than a backup can be; the desktop programs' "
            "settings are left as they are";
    return false;
  }
  // The temporary file lies beside the backup because rename works only within one file system.
  // mkostemp replaces the X characters in temp itself, so temp then holds the real name.
  std::string temp = path + ".XXXXXX";
  common::UniqueFd fd(mkostemp(&temp[0], O_CLOEXEC));
  // Stops at the first step that fails. The fsync comes before the rename so that the backup's
  // name does not lead to content that has yet to reach the disk.
  const bool written = fd.valid() && fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), text) &&
                       fsync(fd.get()) == 0 && rename(temp.c_str(), path.c_str()) == 0;
  if (written) return true;
  error = "cannot write " + path + ": " + std::strerror(errno) +
          "; the desktop programs' settings are left as they are";
  // The message is built first, because unlink may change errno. Without a valid descriptor no
  // file was made and there is nothing to remove.
  if (fd.valid()) unlink(temp.c_str());
  return false;
}

void removeBackup() {
  const std::string path = backupPath();
  // With no backup there, placeRefusal is empty as well and the unlink simply fails without
  // effect.
  if (placeRefusal(path).empty()) unlink(path.c_str());
}

}  // namespace marvot
