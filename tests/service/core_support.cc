/*
 * Builds what the service tests run against and runs the program itself. A Home holds the settings
 * and the picture list below a directory of its own, the writers make pictures whose colours are
 * known pixel by pixel, and two helpers then damage a finished picture file. runMarvot starts the
 * program and returns its exit status and output as an Outcome. Helpers that cannot produce their
 * picture throw, while a run that fails or hangs is reported through the Outcome.
 */
#include "tests/service/core_support.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/child.h"

namespace servicetest {

// Compares red, green and blue separately, so differences do not add up across channels. The
// tolerance is inclusive: 0x102030 and 0x122032 are near at 2 but not at 1.
bool near(Rgb a, Rgb b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        tolerance)
      return false;
  return true;
}
namespace {

// Far longer than any run takes; a run that lasts this long hangs.
constexpr int kRunMs = 20000;

}  // namespace

Home::Home(const std::string& run) : home_("HOME", dir_.path()) {
  // setList writes into this directory, so it has to exist before the first list.
  mkdir((dir_ / ".brisvel").c_str(), 0700);
  setRun(run);
}

void Home::setRun(const std::string& run) {
  testsupport::writeFile(dir_ / ".desktop.conf", "Color=blue\nRun=" + run + "\n");
}

void Home::setList(const std::vector<std::string>& entries) {
  std::string text =
      "\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n";
  for (const auto& entry : entries) text += entry + "\n";
  // With no entries an extra blank line stands in their place, after the same header.
  if (entries.empty()) text += "\n";
  testsupport::writeFile(dir_ / ".brisvel/brisvel.lst", text);
}

void writePpm(const std::string& path, int width, int height,
              const std::function<Rgb(int, int)>& colour) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      // Three bytes a pixel, red first and rows unpadded, as P6 with maximum 255 wants: 0xff8000
      // becomes ff 80 00.
      data += static_cast<char>(c >> 16);
      data += static_cast<char>((c >> 8) & 0xff);
      data += static_cast<char>(c & 0xff);
    }
  testsupport::writeFile(path, data);
}

void writePng(const std::string& path, int width, int height,
              const std::function<std::uint32_t(int, int)>& rgba) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = rgba(x, y);
      // The colour is packed with red in the top byte and alpha in the lowest, so 0xffff00ff is
      // opaque yellow. Rows are addressed by stride because they may be padded.
      for (int i = 0; i < 4; ++i) pixels[y * stride + x * 4 + i] = (c >> (24 - 8 * i)) & 0xff;
    }
  const gboolean saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(image);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

void writeQuadrants(const std::string& path, int width, int height) {
  writePpm(path, width, height, [&](int x, int y) {
    // Halves round down, so an odd size gives the extra column or row to the right or bottom: at
    // width 5, columns 0 and 1 are left and 2 to 4 right.
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
  });
}

void saveQuadrants(const std::string& path, const char* type, int width, int height) {
  const std::string ppm = path + ".ppm";
  writeQuadrants(ppm, width, height);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(ppm.c_str(), nullptr);
  if (!pixbuf) throw std::runtime_error("cannot read " + ppm);
  const std::string format = type;
  // An icon's picture has alpha, as the format wants of a PNG in it; a writer that stores
  // one would otherwise make an icon no reader takes.
  if (format == "ico") {
    // The call returns a new pixbuf, so the old one is released here. FALSE turns no colour
    // transparent.
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    g_object_unref(pixbuf);
    pixbuf = withAlpha;
  }
  const gboolean saved =
      format == "jpeg"
          ? gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, "quality", "95", nullptr)
      : format == "png"
          ? gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, "compression", "0", nullptr)
          : gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr);
  g_object_unref(pixbuf);
  std::remove(ppm.c_str());
  if (!saved) throw std::runtime_error("cannot write " + path);
}

void claimJpegSize(const std::string& path, int width, int height) {
  std::string jpeg = testsupport::readFile(path);
  // The baseline frame header: marker, length, precision, then height and width.
  const size_t frame = jpeg.find("\xff\xc0");
  if (frame == std::string::npos || frame + 9 > jpeg.size())
    throw std::runtime_error("no frame header in " + path);
  // Both sizes are stored high byte first, in 16 bits: a height of 300 becomes 01 2c. Only the
  // header changes, so the picture data still has its real size.
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xff);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xff);
  testsupport::writeFile(path, jpeg);
}

void cutImageData(const std::string& path, double kept) {
  const std::string bytes = testsupport::readFile(path);
  const size_t scan = bytes.find("\xff\xda");
  // In a JPEG the cut counts from the scan marker, which keeps the headers whole; in other files
  // it counts from the first byte. A 1000-byte JPEG with its scan at 200 and kept 0.5 ends at 600.
  const size_t start = bytes.rfind("\xff\xd8", 0) == 0 && scan != std::string::npos ? scan : 0;
  const size_t end = start + static_cast<size_t>(static_cast<double>(bytes.size() - start) * kept);
  if (truncate(path.c_str(), static_cast<off_t>(end)) != 0)
    throw std::runtime_error("cannot cut " + path);
}

Outcome runMarvot(const std::vector<std::string>& arguments, const std::string& errorPath) {
  testsupport::TempDir files;
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.outPath = files / "out";
  launch.errPath = errorPath.empty() ? files / "err" : errorPath;
  testsupport::Child marvot(launch);
  Outcome outcome;
  outcome.status = marvot.waitForExit(kRunMs);
  // A negative status means the wait ran out. The child is killed, and the message takes the place
  // of whatever it had printed.
  if (outcome.status < 0) {
    marvot.kill();
    outcome.output = "marvot did not end within " + std::to_string(kRunMs) + " ms\n";
    return outcome;
  }
  outcome.standardOutput = testsupport::readFile(launch.outPath);
  // Standard output comes first and the errors after it, whatever order they were printed in.
  outcome.output = outcome.standardOutput + testsupport::readFile(launch.errPath);
  return outcome;
}

}  // namespace servicetest
