/*
 * Moves the wallpaper list between the file BgPF and the text imgLst. lstLOAD sets keepFlg when a
 * file that exists could not be read, and lstSAVE writes nothing while it is 1, so an unread list
 * is not replaced by an empty one. canHoldImage tests a path against what the format can read
 * back.
 */
#include "editor/list_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/file_read.h"
#include "common/file_replace.h"
#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "editor/state.h"

namespace editor {
namespace {

// Each kept line gets its own line feed, the last included: "a\n\nb" becomes "a\nb\n".
std::string withoutEmptyLines(const std::string& text) {
  std::string result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) result += line + "\n";
  }
  return result;
}

void report(const std::string& line) {
  std::fprintf(stderr, "brisvel: %s\n", line.c_str());
  std::fflush(stderr);
}

// The path on one line: each line feed shown as "\n".
std::string oneLine(const std::string& path) {
  std::string shown;
  for (const char c : path) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  return shown;
}

}  // namespace

bool canHoldImage(const std::string& path) {
  const char* reason = nullptr;
  if (path.find('\n') != std::string::npos) {
    reason = "its name holds a line feed, which would end the entry";
  } else if (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\r')) {
    // entryOf drops a CR at the end of any entry, while trim takes blanks and tabs only from the
    // end of the whole list; an entry may become the last one later, so its present place does not
    // matter.
    reason = "its name ends in a blank, a tab or a carriage return, which the list drops";
  }
  if (!reason) return true;
  report("cannot add " + oneLine(path) + " to the list: " + reason);
  return false;
}

void lstLOAD() {
  std::string text, reason;
  if (common::readWholeFile(BgPF, text, &reason)) {
    imgLst = common::listEntries(text);
    return;
  }
  // The test below needs errno as readWholeFile left it, so no call that may change it belongs in
  // between.
  imgLst.clear();
  // Gone since start-up looked: nothing of the user's to keep.
  if (errno == ENOENT) return;
  keepFlg = 1;
  report("cannot read " + BgPF + ": " + reason + "; it will not be saved over");
}

void lstSAVE() {
  // Done before the keepFlg test, so imgLst is tidied even when nothing is written.
  imgLst = common::trim(withoutEmptyLines(imgLst));
  if (keepFlg == 1) {
    report("not saving " + BgPF + ": it could not be read at start-up");
    return;
  }
  common::ReplaceOptions options;
  options.tempStem = ".brisvel.lst.";
  if (common::replaceFileText(BgPF, common::listFileText(imgLst), options)) return;
  report("cannot save " + BgPF + ": " + std::strerror(errno));
}

}  // namespace editor
