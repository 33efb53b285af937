#pragma once

// The editor's one window.
namespace editor {

// Builds the window and its widgets at their fixed positions, with the browser
// panel down the left side, and connects the handlers; sets Title, winW, winH,
// Y and every widget handle.
void buildWindow();

}  // namespace editor
