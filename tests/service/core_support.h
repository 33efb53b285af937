#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// What the service tests share that needs no display: a home folder of their own, images
// written by the test, and the real program run as a child.
namespace servicetest {

using Rgb = std::uint32_t;  // 0xRRGGBB
constexpr Rgb kBlack = 0x000000, kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff,
              kWhite = 0xffffff;

// True when each channel of a and b differs by at most tolerance.
bool near(Rgb a, Rgb b, int tolerance);

// A home folder in a TempDir, HOME pointing at it (and XDG_CACHE_HOME unset, so the disk
// cache is its .cache), with .desktop.conf and the list file.
class Home {
 public:
  explicit Home(const std::string& run = "on");
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  void setRun(const std::string& run);
  // Writes the list file as the editor does: its header, then these entries.
  void setList(const std::vector<std::string>& entries);

 private:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv home_;
  // The pictures the program keeps on disk stay in this home, whatever the caller's.
  testsupport::ScopedEnv cacheHome_{"XDG_CACHE_HOME", nullptr};
};

// Writes a binary PPM of width × height whose pixels colour(x, y) gives.
void writePpm(const std::string& path, int width, int height,
              const std::function<Rgb(int, int)>& colour);
// Writes a PNG with transparency: rgba(x, y) gives 0xRRGGBBAA.
void writePng(const std::string& path, int width, int height,
              const std::function<std::uint32_t(int, int)>& rgba);
// Red, green, blue and white quadrants: top-left, top-right, bottom-left, bottom-right.
void writeQuadrants(const std::string& path, int width, int height);
// The same quadrants saved by the toolkit as type ("jpeg" at quality 95, baseline; "png"
// uncompressed, so that its rows lie evenly through the file).
void saveQuadrants(const std::string& path, const char* type, int width, int height);
// Makes the JPEG at path claim width × height in its frame header, its data unchanged.
void claimJpegSize(const std::string& path, int width, int height);
// Cuts the image file at path, keeping that part of its image data: of a JPEG, whose
// tables take much of a small file, the part of its scan after them.
void cutImageData(const std::string& path, double kept);

struct Outcome {
  int status = -1;             // -1 when it hung and was killed
  std::string output;          // standard output, then standard error
  std::string standardOutput;  // standard output alone
};
// Runs the real marvot with these arguments, standard input on /dev/null and neither output
// a pipe, as the watcher it starts keeps the standard error. That goes to errorPath when
// given (truncated first), so the watcher's later messages can be read there.
Outcome runMarvot(const std::vector<std::string>& arguments = {},
                  const std::string& errorPath = "");

}  // namespace servicetest
