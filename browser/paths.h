#pragma once

#include <string>

// The panel's path rules: where it starts, where the parent row leads, and the
// remembered directory. Knows nothing of the toolkit.
namespace browser {

// The remembered directory's file, in the process's working directory.
extern const char* const kPathFile;

// The directory to show first for the host's start path: the path itself when
// it is a directory (not through a link), else its folder with the "/"; when it
// names nothing, the remembered directory if that exists, else $HOME.
std::string startDirectory(const std::string& path);

// path cut after its last "/" that is not its final character; empty when there is none.
std::string parentDirectory(const std::string& path);

// Writes path and a line feed to kPathFile; a failure is ignored.
void rememberDirectory(const std::string& path);

}  // namespace browser
