/*
 * Composes a failure's text and ends the process with it. Both fail functions build their line
 * around runtimeErrorText and pass it to endWith, which prints it and exits.
 */
#include "common/runtime_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace common {
namespace {

const char* phraseOf(RuntimeError error) {
  switch (error) {
    case kNoMemory:
      return "Unable to claim memory.";
    case kCannotDelete:
      return "Unable to delete file: ";
    case kCannotMakeDirectory:
      return "Unable to create directory: ";
    case kCannotStat:
      return "Unable to stat file: ";
    case kCannotFork:
      return "Unable to fork process: ";
    case kCannotReadPipe:
      return "Cannot read from pipe: ";
  }
  return "";
}

[[noreturn]] void endWith(const std::string& line, RuntimeError error) {
  // Flushing first keeps earlier output ahead of the error line when both streams share a
  // destination.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // exit runs atexit handlers and static destructors, but the callers' local objects are not
  // destroyed.
  std::exit(error);
}

}  // namespace

std::string runtimeErrorText(RuntimeError error, int sysErrno) {
  std::string text = phraseOf(error);
  // With 0, a phrase such as "Unable to stat file: " ends at its colon and blank.
  if (sysErrno != 0) text += std::strerror(sysErrno);
  return text;
}

void failFunction(const std::string& function, RuntimeError error, int sysErrno) {
  endWith("Runtime error: function '" + function + "': " + runtimeErrorText(error, sysErrno) + "\n",
          error);
}

void failStatement(const std::string& statement, int line, const std::string& source,
                   RuntimeError error, int sysErrno) {
  endWith("Runtime error: statement '" + statement + "' at line " + std::to_string(line) + " in '" +
              source + "': " + runtimeErrorText(error, sysErrno) + "\n",
          error);
}

}  // namespace common
