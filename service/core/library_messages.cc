#include "service/core/library_messages.h"

#include <glib.h>
#include <time.h>

#include <mutex>
#include <string>

#include "service/core/report.h"

namespace marvot {
namespace {

// Pictures are rendered ahead on a thread of their own, which may log too.
std::mutex saidLock;
ReportLimiter said;

void sayLibraryMessage(const char* domain, GLogLevelFlags level, const char* text) {
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return;
  const std::string from = domain && *domain ? domain : "library";
  const std::lock_guard<std::mutex> hold(saidLock);
  reportOncePerMinute(said, from + ": " + (text ? text : ""), time(nullptr));
}

void onLog(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer) {
  sayLibraryMessage(domain, level, text);
}

// Structured log calls bypass the handler above and come here.
GLogWriterOutput onStructuredLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer) {
  const char *domain = nullptr, *text = nullptr;
  for (gsize i = 0; i < count; ++i) {
    const std::string key = fields[i].key;
    if (fields[i].length >= 0) continue;  // only text values are of use here
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") text = static_cast<const char*>(fields[i].value);
  }
  sayLibraryMessage(domain, level, text);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void takeOverLibraryMessages() {
  g_log_set_default_handler(onLog, nullptr);
  g_log_set_writer_func(onStructuredLog, nullptr, nullptr);
}

}  // namespace marvot
