#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/headless_sway.h"

// What the Wayland tests share: a headless sway whose user's home holds the service's
// settings, list and images, and the real marvot run in that session.
namespace waylandtest {

using Rgb = std::uint32_t;
constexpr Rgb kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00,
              kWhite = 0xffffff;

// Writes a file into the user's home, readable by the user and, below a folder, in a folder
// the user owns.
void writeHomeFile(const testsupport::HeadlessSway& sway, const std::string& name,
                   const std::string& content);
// A PPM of one colour.
void writeSolid(const testsupport::HeadlessSway& sway, const std::string& name, int width,
                int height, Rgb colour);
// Run=on and the list file with these entries, such as "Scale : red.ppm".
void setList(const testsupport::HeadlessSway& sway, const std::vector<std::string>& entries);

struct Outcome {
  int status = -1;
  std::string errors;  // its standard error
};
// Runs marvot with arguments in the session and waits for it (the watcher it starts stays).
Outcome runMarvot(const testsupport::HeadlessSway& sway,
                  const std::vector<std::string>& arguments = {});

// The colour in the middle of output.
Rgb middle(const testsupport::HeadlessSway& sway, const std::string& output);
// True once the middle of output shows colour (within ten seconds).
bool shows(const testsupport::HeadlessSway& sway, const std::string& output, Rgb colour);

}  // namespace waylandtest
