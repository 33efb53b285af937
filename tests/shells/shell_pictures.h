#pragma once

#include <cstdint>
#include <string>

#include "tests/support/headless_gnome.h"

// What the GNOME, Flashback and Cinnamon session tests show and look for.
namespace shelltest {

// The GSettings schema of the shell's background.
std::string backgroundSchema(testsupport::GnomeShell shell);

// Two 0xRRGGBB colours within what the shell's scaling and dithering may change.
bool near(std::uint32_t a, std::uint32_t b);

// A small PNG of one colour, 0xRRGGBB.
std::string png(std::uint32_t rgb);

}  // namespace shelltest
