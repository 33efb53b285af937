#pragma once

#include <glib.h>

#include <string>

// GLib's log, and GDK-Pixbuf's warnings through it, writes to standard error in a form of its
// own, over several lines; a program whose standard error holds only its own one-line messages
// takes it over with these two entry points. Neither calls into GLib, so a program that binds
// the library at run time installs them through the setters it looked up.
namespace common {

// Receives "domain: text" for each warning or worse, where text may still hold line breaks;
// the rest of the log is dropped.
using LibraryLineSink = void (*)(const std::string& line);

// For g_log_set_default_handler, with a LibraryLineSink* as the data.
void libraryLogHandler(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer sink);

// For g_log_set_writer_func, with a LibraryLineSink* as the data: structured log calls
// bypass the default handler.
GLogWriterOutput libraryLogWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer sink);

}  // namespace common
