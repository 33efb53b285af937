// vendril: fits one image into a box and writes it as PNG, JPEG, BMP, TIFF or ICO.
#include <cstdio>
#include <string>
#include <vector>

#include "common/standard_descriptors.h"
#include "scaler/command_line.h"
#include "scaler/conversion.h"
#include "scaler/libraries.h"
#include "scaler/library_messages.h"
#include "scaler/report.h"

namespace {

int printAndEnd(const std::string& text, int status) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  const std::vector<std::string> words(argv, argv + argc);
  // --help and --version describe the program, not an image, so they need no toolkit.
  const std::string answer = scaler::standardOptionText(words);
  if (!answer.empty()) return printAndEnd(answer, scaler::kExitDone);

  // Binding comes first, so even a run without arguments tells of a missing toolkit.
  if (!scaler::bindLibraries()) {
    return printAndEnd(scaler::missingLibraryMessage(), scaler::kExitFailed);
  }
  scaler::takeOverLibraryMessages();
  const scaler::ParseOutcome outcome = scaler::parseCommandLine(words);
  if (!outcome.hasJob) return printAndEnd(outcome.message, outcome.exitStatus);
  std::string problem;
  const bool created = scaler::scaleAndSave(outcome.job, problem);
  if (!created) scaler::reportProblem(problem);
  scaler::reportResult(outcome.job, created);
}
