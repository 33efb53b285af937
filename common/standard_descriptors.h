#pragma once

// A program started with standard input, output or error closed would hand those numbers
// to the first files and sockets it opens, and then write its messages into them.
namespace common {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; called first thing in
// main, before anything else is opened.
void openClosedStandardDescriptors();

}  // namespace common
