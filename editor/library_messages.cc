/*
 * Routes both of GLib's logging paths to one sink, which writes each message to standard error as
 * a single line.
 */
#include "editor/library_messages.h"

#include <cstdio>
#include <string>

#include "common/library_log.h"

namespace editor {
namespace {

void sayLibraryLine(const std::string& text) {
  std::string line = "brisvel: " + text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A variable, because GLib is given its address as data and the handlers read the function through
// it at each message.
common::LibraryLineSink sink = sayLibraryLine;

}  // namespace

void takeOverLibraryMessages() {
  g_log_set_default_handler(common::libraryLogHandler, &sink);
  g_log_set_writer_func(common::libraryLogWriter, &sink, nullptr);
}

}  // namespace editor
