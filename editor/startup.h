#pragma once

// Start-up of the editor, everything before the event loop.
namespace editor {

// Checks for the scaler (exits 0 with a message when it is missing), makes the
// settings files, reads the service switch and the list, builds the window,
// fills the list, selects its first row and sets "Run at Boot" from the
// autostart link. Exits 21 when the settings folder cannot be made.
void startUp();

}  // namespace editor
