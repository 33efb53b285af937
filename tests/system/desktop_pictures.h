#pragma once

#include <glib.h>

#include <string>

// What the whole-system tests show and look at on the desktop.
namespace systemtest {

// Writes a 64 × 48 PNG of one colour (0xRRGGBBAA); throws when it cannot.
void writeSolidPng(const std::string& path, guint32 rgba);

// The desktop's wallpaper colour as "#RRGGBB", read where no window covers it.
std::string wallpaper();

}  // namespace systemtest
