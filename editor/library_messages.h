#pragma once

// GTK+, GLib and GDK-Pixbuf log their own warnings to standard error over several lines;
// the editor's standard error holds only its own one-line messages.
namespace editor {

// From now on each warning or worse of GLib's log is one line "brisvel: <domain>: <text>"
// on standard error, and the rest of the log is dropped. Called once, at the start of main,
// before any library logs.
void takeOverLibraryMessages();

}  // namespace editor
