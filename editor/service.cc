#include "editor/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/command.h"
#include "editor/state.h"

namespace editor {
namespace {

// Pathname expansion is off, so a desktop named "my *" reaches marvot as "*",
// not as the names of the files in the working folder.
constexpr char kServiceCommand[] = "set -f; marvot `wmctrl -d |sed '/*/!d;s,^.* ,,'`";
// --follow-symlinks: a settings file linked from the user's dotfiles is changed there;
// a plain -i would put a file of its own in place of the link. Only the value is
// replaced (a quoted text, or a bare word up to a blank, ";" or "#"), so a comment or
// anything else after it on the line stays.
constexpr char kSwitchOn[] =
    R"(sed --follow-symlinks -i -E 's,^Run=("[^"]*"|'\''[^'\'']*'\''|[^[:space:];#"'\'']*),Run=on,' "$HOME/.desktop.conf")";
constexpr char kSwitchOff[] =
    R"(sed --follow-symlinks -i -E 's,^Run=("[^"]*"|'\''[^'\'']*'\''|[^[:space:];#"'\'']*),Run=off,' "$HOME/.desktop.conf")";
constexpr char kMakeLink[] = "ln -sfT /opt/bin/marvot \"$HOME/Startup/brisvel\"";
constexpr char kBootTarget[] = "/opt/bin/marvot";  // what kMakeLink points at

void report(const std::string& line) {
  std::fprintf(stderr, "brisvel: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string workingFolder() {
  char* cwd = getcwd(nullptr, 0);
  const std::string folder = cwd ? cwd : ".";
  std::free(cwd);
  return folder;
}

// What the shell runs for name: the first executable regular file of that name in a
// folder of PATH (an empty entry is the working folder), made absolute; "" when none.
std::string programOnPath(const std::string& name) {
  const char* value = std::getenv("PATH");
  const std::string path = value ? value : "/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t colon = path.find(':', start);
    std::string folder = path.substr(start, colon == std::string::npos ? colon : colon - start);
    if (folder.empty() || folder[0] != '/')
      folder = workingFolder() + (folder.empty() ? "" : "/" + folder);
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// text as one shell word, so that a printed command can be pasted as it stands.
std::string shellWord(const std::string& text) {
  constexpr char kPlain[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_/.,+:@%=-";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

std::string settingsPath() { return HOME + "/.desktop.conf"; }

bool settingsFileUsable(const std::string& action, const std::string& consequence) {
  struct stat st;
  if (stat(settingsPath().c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  report("cannot " + action + " " + settingsPath() + ": Not a regular file" +
         (consequence.empty() ? "" : "; " + consequence));
  return false;
}

void runService() { common::runCommand(kServiceCommand); }

void giveBackDesktopSettings() { common::runProgram({"marvot", "--give-back"}); }

// The shell's sed would wait for good for a writer to a FIFO in the file's place.
void switchService(bool on) {
  if (settingsFileUsable("change")) common::runCommand(on ? kSwitchOn : kSwitchOff);
}

void makeBootLink() { common::runCommand(kMakeLink); }

std::string bootLinkPath() { return HOME + "/Startup/brisvel"; }

std::string missingBootTargetAdvice() {
  struct stat st;
  if (stat(kBootTarget, &st) == 0) return "";
  const std::string head = std::string(kBootTarget) + " does not exist, so " + bootLinkPath() +
                           " starts nothing at login; ";
  const std::string marvot = programOnPath("marvot");
  if (marvot.empty())
    return head + "marvot is not on PATH either: install it, then link " + kBootTarget +
           " to it as root";
  return head + "to make it, as root: mkdir -p /opt/bin && ln -sfn " + shellWord(marvot) + " " +
         kBootTarget;
}

bool deleteBootLink() {
  const std::string path = bootLinkPath();
  if (unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
  report("cannot delete " + path + ": " + std::strerror(errno));
  return false;
}

}  // namespace editor
