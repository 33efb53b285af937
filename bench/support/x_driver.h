#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// What the editor benchmarks share: the editor started and stopped, its window
// awaited, real clicks, and the table they print.
namespace benchx {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

// Starts program with its standard output on /dev/null; -1 when it cannot start.
pid_t startProgram(const char* program);
void stopProgram(pid_t pid);

// The first top-level window mapped after display started watching its root
// for SubstructureNotify; 0 after timeoutMs.
Window waitForMappedTopLevel(Display* display, int timeoutMs);

// A real click of the first button at x, y in window, through the XTEST
// extension, which is bound at run time since nothing else needs it.
void click(Display* display, Window window, int x, int y);

// Prints the table head for runs runs, then one row per call of printRow.
void printTableHead(int runs);
void printRow(const char* measure, const std::vector<double>& values);

}  // namespace benchx
