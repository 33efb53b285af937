#pragma once

#include <string>

#include "scaler/command_line.h"

// The conversion proper: reading the box and quality numbers, fitting the new
// size, and the toolkit calls that load, scale and save.
namespace scaler {

// The number a text starts with, read as atof reads it (0 when none), in single precision.
float readNumber(const std::string& text);

// A size in pixels; a side below 1 means that no image can be made.
struct Size {
  int width = 0;
  int height = 0;
};

// The size a source of sourceWidth x sourceHeight takes in a box of boxWidth x
// boxHeight: the box itself when it is square, else the side that limits is the
// box's and the other follows the source's proportions, one pixel added.
Size fitSize(int sourceWidth, int sourceHeight, float boxWidth, float boxHeight);

// The PNG compression level a quality number stands for: (100 - quality) / 10,
// truncated; -1 when that is no number or out of range.
int pngLevel(float quality);

// The one option handed to the writer; an empty key for none.
struct SaveOption {
  std::string key;
  std::string value;
};

// The writer's option for outputType: a PNG level, or qualityArg as typed.
SaveOption saveOptionFor(const std::string& outputType, const std::string& qualityArg, int level);

// "" when qualityArg is a setting the writer of outputType may be given; otherwise why not.
// The ICO depths are vendril's own rule, whatever the image library's writer would take.
std::string settingRefusal(const std::string& outputType, const std::string& qualityArg);

// Initialises the toolkit, loads, scales and saves; true only when the save
// itself succeeded and its file now stands at job.outputPath. Otherwise problem
// says what failed, naming the file, with the library's or the system's reason.
bool scaleAndSave(const ScaleJob& job, std::string& problem);

}  // namespace scaler
