#pragma once

#include <string>

#include "common/unique_fd.h"

// How the one watcher of a Wayland display is found: a lock it holds for its life and a
// socket beside it that `marvot` asks to show the current workspaces, both in
// XDG_RUNTIME_DIR and named after the display, as the compositor's own socket is.
namespace marvot::wayland {

// $XDG_RUNTIME_DIR/marvot-<display>.<suffix>; the display's name with '/' made '_', so
// that a WAYLAND_DISPLAY given as a path still names one file. Empty when
// XDG_RUNTIME_DIR is not set.
std::string runtimePath(const std::string& suffix);

// Takes the watcher's lock; false when another watcher holds it (error empty) or it
// cannot be had (error says why).
bool takeWatcherLock(common::UniqueFd& lock, std::string& error);

// The watcher's listening socket, put where an old one may lie; invalid with a message.
common::UniqueFd listenForStarters(std::string& error);

// A connection to the running watcher; invalid when none answers.
common::UniqueFd connectToWatcher();

// One line, "\n" included, read within timeoutMs; false when none came whole.
bool readLine(int fd, std::string& line, int timeoutMs);

// Writes text whole; false when the peer went.
bool writeAll(int fd, const std::string& text);

}  // namespace marvot::wayland
