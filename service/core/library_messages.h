#pragma once

// The image library and GLib log their own warnings to standard error in a form of their
// own; the service's standard error holds only its one-line messages.
namespace marvot {

// From now on, what GLib's log receives (GdkPixbuf's warnings among it) becomes a message
// of the service's own: warnings and worse are said, at most once a minute each, and the
// rest is dropped. Called once, at the start of main, before any library logs.
void takeOverLibraryMessages();

}  // namespace marvot
