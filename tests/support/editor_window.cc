/*
 * Drives a window purely through command-line X tools: xdotool finds and clicks it, xprop tells
 * whether it is framed, import reads its pixels. waitForEditorWindow polls in two stages, first
 * for an id and then for a framed and painted window, so an id it returns is ready for clickAt and
 * pixelAt. Nothing is kept between calls except the id the caller holds.
 */
#include "tests/support/editor_window.h"

#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/support/virtual_display.h"

namespace testsupport {
namespace {

std::string output(const std::vector<std::string>& argv) {
  return common::trim(common::captureProgram(argv).output);
}

bool framed(const std::string& window) {
  // xprop prints " = " only before a value; a property not yet set gives a message without it.
  return output({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).find(" = ") != std::string::npos;
}

// Clicks that come before the event loop has laid out the window land on
// whatever stood there; the wallpaper list turns white once it has its place.
bool painted(const std::string& window) { return pixelAt(window, 600, 480) == "#FFFFFF"; }

}  // namespace

std::string waitForEditorWindow(int timeoutMs) {
  std::string id;
  waitUntil(timeoutMs, [&] {
    id = output({"xdotool", "search", "--onlyvisible", "--name", "A wallpaper for each desktop"});
    return !id.empty();
  });
  // xdotool prints one id per line, and the first is taken; without a newline, npos keeps the
  // whole text.
  id = id.substr(0, id.find('\n'));
  if (id.empty()) return id;
  // This wait gets the full timeoutMs again, so both stages together may take twice as long.
  const bool ready = waitUntil(timeoutMs, [&] { return framed(id) && painted(id); });
  return ready ? id : std::string();
}

void clickAt(const std::string& window, int x, int y) {
  std::vector<std::string> argv = {"xdotool", "mousemove"};
  if (!window.empty()) argv.insert(argv.end(), {"--window", window});
  argv.insert(argv.end(), {std::to_string(x), std::to_string(y), "click", "1"});
  common::runProgram(argv, common::ChildOutput::kNull);
}

std::string pixelAt(const std::string& window, int x, int y) {
  const std::string text =
      output({"import", "-window", window.empty() ? "root" : window, "-crop",
              "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
  // The txt format opens with a header line that also starts with '#', hence the search from the
  // end; seven characters are '#' and six hex digits.
  const size_t hash = text.rfind('#');
  return hash == std::string::npos ? "" : text.substr(hash, 7);
}

}  // namespace testsupport
