#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Replacing a file so that it is either the complete new file or untouched.
namespace common {

struct ReplaceOptions {
  // Temporary files are named stem + pid + "-" + six random characters, in the
  // target's folder; those of writers that were killed go at the next replace.
  std::string tempStem;
  // Permissions a new target gets, less the umask; an existing one keeps its own.
  mode_t newFileMode = 0666;
  // An existing target its user may not write stays, as it would against a direct write.
  bool keepUnwritable = false;
  // Hangup, interrupt, quit and terminate remove the temporary file before the
  // process ends as the signal would have ended it.
  bool removeOnSignal = false;
};

// Fills the new file, open at fd and named path; true when it is complete.
using FileWriter = std::function<bool(int fd, const std::string& path)>;

// Has write fill a new file beside target, makes it durable and renames it over
// target. A link at target is followed to the file it names, so the link stays.
// On any failure nothing is left behind, target is as it was, and errno holds
// the reason (as the writer left it when the writer failed).
bool replaceFile(const std::string& target, const FileWriter& write, const ReplaceOptions& options);

// replaceFile with text as the whole new content.
bool replaceFileText(const std::string& target, const std::string& text,
                     const ReplaceOptions& options);

// The folder part of path: "." when it has no "/", "/" for a name at the root.
std::string folderOf(const std::string& path);

}  // namespace common
