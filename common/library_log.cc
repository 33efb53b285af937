/*
 * Both entry points reduce a GLib log record to a domain, a level and a text; pass then filters it
 * and calls the sink behind the data pointer.
 */
#include "common/library_log.h"

namespace common {
namespace {

void pass(gpointer sink, const char* domain, GLogLevelFlags level, const char* text) {
  // level is a set of bits that can also carry the fatal or recursion flag, so it is tested by
  // mask and not by equality.
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return;
  const std::string from = domain && *domain ? domain : "library";
  (*static_cast<LibraryLineSink*>(sink))(from + ": " + (text ? text : ""));
}

}  // namespace

void libraryLogHandler(const gchar* domain, GLogLevelFlags level, const gchar* text,
                       gpointer sink) {
  pass(sink, domain, level, text);
}

GLogWriterOutput libraryLogWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer sink) {
  const char *domain = nullptr, *text = nullptr;
  for (gsize i = 0; i < count; ++i) {
    const std::string key = fields[i].key;
    // A negative length marks a NUL-terminated string; other values may be raw bytes without an
    // end mark.
    if (fields[i].length >= 0) continue;  // only text values are of use here
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") text = static_cast<const char*>(fields[i].value);
  }
  pass(sink, domain, level, text);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace common
