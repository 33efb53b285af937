#pragma once

#include <string>

#include "scaler/command_line.h"

// The lines that end a conversion run.
namespace scaler {

// The four "created" lines when created, else the one "OOPS.." line.
std::string reportText(const ScaleJob& job, bool created);

// Prints "vendril: " and problem on standard error as one line.
void reportProblem(const std::string& problem);

// Prints reportText line by line and ends the process through the toolkit:
// status 0 when created, 1 otherwise.
[[noreturn]] void reportResult(const ScaleJob& job, bool created);

}  // namespace scaler
