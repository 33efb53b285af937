#pragma once

#include <string>
#include <vector>

// Reading vendril's command line: the words, the checks on the input and on the
// two formats, and the messages that go with them. Nothing here prints or exits,
// so tests and fuzzers can call it freely.
namespace scaler {

// Exit statuses of vendril.
constexpr int kExitDone = 0;              // usage text shown, or the file written
constexpr int kExitFailed = 1;            // toolkit missing, or the file not written
constexpr int kExitCommandLineFault = 2;  // too few words, missing input, unknown format

// What one run converts. The three numbers stay texts as typed.
struct ScaleJob {
  std::string inputPath;
  std::string outputPath;
  std::string widthArg;
  std::string heightArg;
  std::string qualityArg;
  std::string outputType;  // "png", "jpeg", "bmp", "ico" or "tiff"
};

// Either a job that passed every check, or the text to print and the status to end with.
struct ParseOutcome {
  bool hasJob = false;
  ScaleJob job;
  std::string message;
  int exitStatus = kExitDone;
};

// Reads argv (program name first) into a job; looks at the file system only to
// see that the input exists.
ParseOutcome parseCommandLine(const std::vector<std::string>& argv);

// The characters after the last "." in lower case; the whole path in lower case
// without a "."; "null" when nothing follows the last ".".
std::string extensionOf(const std::string& path);

// The usage text, every line ended by a line feed.
const std::string& usageText();

// message, a line feed, the usage text and one more line feed.
std::string withUsage(const std::string& message);

// What `vendril --help` or `vendril --version` prints, the option being the one
// argument; empty for every other command line, which parseCommandLine reads.
std::string standardOptionText(const std::vector<std::string>& argv);

}  // namespace scaler
