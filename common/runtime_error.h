#pragma once

#include <string>

// Reports of failures the programs do not expect. Each prints one line on
// standard error and ends the process with the error's number as exit status.
namespace common {

enum RuntimeError {
  kNoMemory = 6,
  kCannotDelete = 7,
  kCannotMakeDirectory = 21,
  kCannotStat = 24,
  kCannotFork = 29,
  kCannotReadPipe = 30,
};

// The fixed phrase of the error, followed by strerror(sysErrno) when sysErrno is not 0.
std::string runtimeErrorText(RuntimeError error, int sysErrno);

// "Runtime error: function '<function>': <text>", then exit(error).
[[noreturn]] void failFunction(const std::string& function, RuntimeError error, int sysErrno);

// "Runtime error: statement '<statement>' at line <line> in '<source>': <text>", then exit(error).
[[noreturn]] void failStatement(const std::string& statement, int line, const std::string& source,
                                RuntimeError error, int sysErrno);

}  // namespace common
