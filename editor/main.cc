/*
 * Answers --help or --version and ends without starting the editor; otherwise startUp prepares it
 * and hug::DISPLAY takes over.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "common/standard_descriptors.h"
#include "editor/library_messages.h"
#include "editor/options.h"
#include "editor/startup.h"
#include "hug/hug.h"

// The editor ignores its arguments, but for --help and --version.
int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  editor::takeOverLibraryMessages();
  const std::string answer =
      editor::standardOptionText(std::vector<std::string>(argv + 1, argv + argc));
  // An empty answer means that neither option was given.
  if (!answer.empty()) return std::fputs(answer.c_str(), stdout) < 0 ? 1 : 0;

  editor::startUp();
  hug::DISPLAY();
}
