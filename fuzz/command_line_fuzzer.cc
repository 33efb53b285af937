// vendril's command-line reading: any argument vector gives either a job that
// passed every check or a message and a status of the documented kind. The
// input is the arguments separated by NUL bytes (the program name first); the
// fuzzer works in a folder of its own holding a few images, so that relative
// input paths can exist.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "scaler/command_line.h"

namespace {

// The size test comes first because the subtraction would wrap for a text shorter than tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each NUL ends a word, and what follows the last one is a word too: "a\0b" gives {"a", "b"},
// "a\0" gives {"a", ""}. Even empty input gives one empty word, so the vector always has a program
// name.
std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> argv;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  argv.push_back(word);
  return argv;
}

bool isOutputType(const std::string& type) {
  return type == "png" || type == "jpeg" || type == "bmp" || type == "ico" || type == "tiff";
}

// Works out the expected extension independently and compares. "b.JPG" must give "jpg" and "a."
// must give "null"; a path without a dot counts as tail in full, so "PNG" gives "png".
void checkExtension(const std::string& path) {
  const std::string extension = scaler::extensionOf(path);
  fuzz::check(!extension.empty(), "extensionOf is never empty");
  for (char c : extension) fuzz::check(c < 'A' || c > 'Z', "extensionOf is lower case");
  const size_t dot = path.rfind('.');
  const std::string tail = dot == std::string::npos ? path : path.substr(dot + 1);
  if (tail.empty()) {
    fuzz::check(extension == "null", "nothing after the dot gives null");
    return;
  }
  fuzz::check(extension.size() == tail.size(), "extensionOf keeps the length of the tail");
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    fuzz::check(extension[i] == lower, "extensionOf lowers only ASCII capitals");
  }
}

// The names cover a capital extension, a blank inside a name and a name that begins like an
// option.
const char* const kImages[] = {"a.png", "b.JPG", "my pic.png", "-o x.png", "c.ico", "d.tif"};
// A writable array, because mkdtemp puts the real name over the X's; removeFolder then reads it
// from here.
char folder[] = "/tmp/vendril-fuzz-XXXXXX";

// The names are relative, so this relies on the working folder still being the one made at start.
// The files go first, since rmdir takes only an empty folder.
void removeFolder() {
  for (const char* name : kImages) unlink(name);
  rmdir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  for (const char* name : kImages) {
    // Empty files will do: the property on a job's input asks only that the path exists.
    if (FILE* file = std::fopen(name, "w")) std::fclose(file);
  }
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> argv = argumentsOf(data, size);
  if (argv.size() > 64) return 0;
  for (const std::string& word : argv) checkExtension(word);
  const scaler::ParseOutcome outcome = scaler::parseCommandLine(argv);
  if (outcome.hasJob) {
    fuzz::check(outcome.exitStatus == scaler::kExitDone, "a job comes with status 0");
    fuzz::check(outcome.message.empty(), "a job comes without a message");
    fuzz::check(isOutputType(outcome.job.outputType), "a job has a known output type");
    fuzz::check(access(outcome.job.inputPath.c_str(), F_OK) == 0, "a job's input exists");
    // Eight words are the program name and seven arguments, as in "vendril -i in -o out 500 300
    // 9". Only this shape tells beforehand which words are the paths.
    if (argv.size() == 8 && argv[1] == "-i" && argv[3] == "-o") {
      fuzz::check(outcome.job.inputPath == argv[2] && outcome.job.outputPath == argv[4],
                  "whole arguments keep both paths as given");
    }
    return 0;
  }
  if (outcome.exitStatus == scaler::kExitDone) {
    fuzz::check(outcome.message == scaler::usageText() + "\n", "status 0 only with the usage");
  } else {
    fuzz::check(outcome.exitStatus == scaler::kExitCommandLineFault, "faults end with status 2");
    // Only the end is compared, which leaves the text before the usage free to describe the fault.
    fuzz::check(endsWith(outcome.message, scaler::usageText() + "\n"), "faults show the usage");
  }
  return 0;
}
