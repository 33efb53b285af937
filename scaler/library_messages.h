#pragma once

// GLib and GDK-Pixbuf log their own warnings to standard error over several lines; vendril's
// standard error holds only its own one-line messages.
namespace scaler {

// From now on each warning or worse of GLib's log is one line "vendril: <domain>: <text>" on
// standard error, and the rest of the log is dropped. Called once the toolkit is bound,
// before it is started; does nothing when GLib lacks the setters.
void takeOverLibraryMessages();

}  // namespace scaler
