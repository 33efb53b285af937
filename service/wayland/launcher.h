#pragma once

// The launcher of the Wayland watcher: what `marvot` does on Wayland.
namespace marvot::wayland {

// Starts the watcher unless one runs and has it show the current workspaces, returning
// once they are up; the watcher's messages about them are said here. Nothing is done
// unless Run is on. Returns the exit status.
int showAndWatch();

}  // namespace marvot::wayland
