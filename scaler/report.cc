/*
 * Words the outcome of a conversion and prints it, problems on stderr and the result on stdout,
 * where reportResult also ends the process.
 */
#include "scaler/report.h"

#include <cstdio>
#include <cstdlib>

#include "scaler/libraries.h"

namespace scaler {

std::string reportText(const ScaleJob& job, bool created) {
  if (!created) {
    return "OOPS.. something terrible happened and " + job.outputPath + " was not created.\n";
  }
  return "File " + job.outputPath + " created.\n" + "Original image: " + job.inputPath + "\n" +
         "New dimensions (w x h): " + job.widthArg + " x " + job.heightArg + "\n" +
         "Quality of new image: " + job.qualityArg + "\n";
}

void reportProblem(const std::string& problem) {
  // A library's message may run over lines; the report is one.
  std::string line = "vendril: " + problem;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // Flushed first, so that earlier output comes before the problem when both streams go to one
  // place.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void reportResult(const ScaleJob& job, bool created) {
  const std::string text = reportText(job, created);
  size_t start = 0;
  while (start < text.size()) {
    // Both texts from reportText end in a newline, so find succeeds; npos + 1 would wrap to 0.
    const size_t end = text.find('\n', start) + 1;
    std::fwrite(text.data() + start, 1, end - start, stdout);
    std::fflush(stdout);
    start = end;
  }
  toolkit().gtk_exit(created ? kExitDone : kExitFailed);
  std::exit(kExitFailed);  // gtk_exit does not return
}

}  // namespace scaler
