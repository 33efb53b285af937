#pragma once

#include <string>
#include <vector>

// Child processes: shell command lines and programs run without a shell.
// Every child is waited for before these functions return.
namespace common {

// Where a child's standard output goes; its standard error is always ours.
enum class ChildOutput { kInherit, kNull };

// The result of a finished child as the programs use it: the exit code when it
// ended normally, the raw wait status when a signal ended it.
int decodeWaitStatus(int waitStatus);

// Runs commandLine through /bin/sh -c and returns its trimmed standard output.
// Ends the process with the fork runtime error when no pipe or child can be made.
std::string captureCommand(const std::string& commandLine);

// Runs commandLine through /bin/sh -c; returns its status, -1 when it could not start.
int runCommand(const std::string& commandLine);

// Runs argv[0], searched on PATH, with argv as its arguments, each passed whole.
// Returns its status (127 when the program cannot be executed), -1 when no child could start.
int runProgram(const std::vector<std::string>& argv, ChildOutput output = ChildOutput::kInherit);

struct Captured {
  int status = -1;     // as runProgram returns it
  std::string output;  // the whole standard output, untrimmed
};

// Like runProgram, with input fed to the child's standard input (which is then
// closed) and its standard output read to the end. Each "NAME=value" of
// settings replaces that variable in the child's environment, or adds it.
Captured captureProgram(const std::vector<std::string>& argv, const std::string& input = "",
                        const std::vector<std::string>& settings = {});

// Runs each argv as captureProgram does with no input, up to parallel of them at
// a time so that their start-up costs overlap; results in the order of argvs.
std::vector<Captured> captureEach(const std::vector<std::vector<std::string>>& argvs,
                                  size_t parallel);

}  // namespace common
