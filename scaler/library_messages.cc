/*
 * Sends GLib's log to reportProblem, through both the default handler and the structured log
 * writer. It looks only in a GLib already loaded, so the toolkit must be bound first.
 */
#include "scaler/library_messages.h"

#include <dlfcn.h>

#include <string>

#include "common/library_log.h"
#include "scaler/report.h"

namespace scaler {
namespace {

void sayLibraryLine(const std::string& line) { reportProblem(line); }

// GLib keeps the address of this variable and uses it for later messages, so it must outlive the
// function that registers it.
common::LibraryLineSink sink = sayLibraryLine;

}  // namespace

void takeOverLibraryMessages() {
  // GLib came in with the toolkit; vendril does not link it.
  void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!glib) return;
  using SetHandler = GLogFunc (*)(GLogFunc handler, gpointer data);
  using SetWriter = void (*)(GLogWriterFunc writer, gpointer data, GDestroyNotify destroy);
  const auto setHandler = reinterpret_cast<SetHandler>(dlsym(glib, "g_log_set_default_handler"));
  const auto setWriter = reinterpret_cast<SetWriter>(dlsym(glib, "g_log_set_writer_func"));
  if (setHandler) setHandler(common::libraryLogHandler, &sink);
  if (setWriter) setWriter(common::libraryLogWriter, &sink, nullptr);
}

}  // namespace scaler
