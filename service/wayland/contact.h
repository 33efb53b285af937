#pragma once

#include <string>

#include "common/unique_fd.h"

// How the one watcher of a Wayland display is found: a lock it holds for its life and a
// socket beside it that `marvot` asks to show the current workspaces, both in
// XDG_RUNTIME_DIR and named after the display, as the compositor's own socket is.
namespace marvot::wayland {

// Why XDG_RUNTIME_DIR cannot hold the watcher's lock and socket as it stands, "" when it
// can: it must be a folder of our own user that nobody else may write to.
std::string runtimeFolderProblem();

// $XDG_RUNTIME_DIR/marvot-<display>.<suffix>; the display's name with '/' made '_', so
// that a WAYLAND_DISPLAY given as a path still names one file. When runtimeFolderProblem
// is not "", the same name in a folder of our own made inside it (marvot-<uid>, 0700).
// Empty when XDG_RUNTIME_DIR is not set or no such folder can be had.
std::string runtimePath(const std::string& suffix);

// Takes the watcher's lock; false when another watcher holds it (error empty) or it
// cannot be had (error says why).
bool takeWatcherLock(common::UniqueFd& lock, std::string& error);

// The watcher's listening socket, put where an old one may lie; invalid with a message.
common::UniqueFd listenForStarters(std::string& error);

// A connection to the running watcher; invalid when none answers, or when what answers
// is not a process of our own user (refusal says so then).
common::UniqueFd connectToWatcher(std::string& refusal);

// Whether the process at the other end of a connected socket runs as our own user.
bool peerIsOurs(int fd);

// One line, "\n" included, read within timeoutMs; false when none came whole.
bool readLine(int fd, std::string& line, int timeoutMs);

// Writes text whole; false when the peer went.
bool writeAll(int fd, const std::string& text);

}  // namespace marvot::wayland
