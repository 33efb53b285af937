#include "service/core/library_messages.h"

#include <time.h>

#include <mutex>
#include <string>

#include "common/library_log.h"
#include "service/core/report.h"

namespace marvot {
namespace {

// Pictures are rendered ahead on a thread of their own, which may log too.
std::mutex saidLock;
ReportLimiter said;

void sayLibraryLine(const std::string& line) {
  const std::lock_guard<std::mutex> hold(saidLock);
  reportOncePerMinute(said, line, time(nullptr));
}

common::LibraryLineSink sink = sayLibraryLine;

}  // namespace

void takeOverLibraryMessages() {
  g_log_set_default_handler(common::libraryLogHandler, &sink);
  g_log_set_writer_func(common::libraryLogWriter, &sink, nullptr);
}

}  // namespace marvot
