/*
 * Sets up the home of a headless sway session, runs marvot in it and judges the outcome by the
 * colour in the middle of an output. Images, settings and list all go through writeHomeFile, which
 * hands them to the session's user. A test writes these first, then calls runMarvot, then polls
 * with shows.
 */
#include "tests/wayland/sway_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace waylandtest {

using testsupport::HeadlessSway;

void writeHomeFile(const HeadlessSway& sway, const std::string& name, const std::string& content) {
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    const std::string folder = sway / name.substr(0, slash);
    // Makes one level only. An existing folder is fine, but with its parent missing the chown
    // below fails and nothing is written.
    mkdir(folder.c_str(), 0755);
    if (chown(folder.c_str(), sway.uid(), sway.uid()) != 0) return;
  }
  testsupport::writeFile(sway / name, content);
  chmod((sway / name).c_str(), 0644);
  if (chown((sway / name).c_str(), sway.uid(), sway.uid()) != 0) return;
}

void writeSolid(const HeadlessSway& sway, const std::string& name, int width, int height,
                Rgb colour) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    // The cast keeps the low byte: 0xffff00 gives ff, ff, 00.
    data += static_cast<char>(colour >> 16);
    data += static_cast<char>(colour >> 8 & 0xff);
    data += static_cast<char>(colour & 0xff);
  }
  writeHomeFile(sway, name, data);
}

void setList(const HeadlessSway& sway, const std::vector<std::string>& entries) {
  // Replaces earlier settings, so a test needing others writes them after this call.
  writeHomeFile(sway, ".desktop.conf", "Run=on\n");
  std::string list = "# wallpapers\n";
  for (const std::string& entry : entries) list += entry + "\n";
  writeHomeFile(sway, ".brisvel/brisvel.lst", list);
}

Outcome runMarvot(const HeadlessSway& sway, const std::vector<std::string>& arguments) {
  testsupport::TempDir out;
  // marvot runs as the session's user, who needs access to this folder too.
  chmod(out.path().c_str(), 0777);
  std::vector<std::string> argv = {MARVOT_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testsupport::Launch launch;
  launch.argv = sway.asUser(argv);
  // A file, not a pipe: the watcher keeps the standard error it was started with.
  launch.errPath = out / "errors";
  testsupport::Child child(launch);
  Outcome outcome;
  outcome.status = child.waitForExit(30000);
  outcome.errors = testsupport::readFile(out / "errors");
  return outcome;
}

Rgb middle(const HeadlessSway& sway, const std::string& output) {
  const testsupport::Screenshot shot = testsupport::capture(sway, output);
  // Grey matches none of the named test colours, so after an empty capture shows keeps polling for
  // them.
  if (shot.pixels.empty()) return 0x808080;
  return shot.at(shot.width / 2, shot.height / 2);
}

bool shows(const HeadlessSway& sway, const std::string& output, Rgb colour) {
  // By the clock: each look is a grim call, which may take as long as its deadline.
  return testsupport::waitUntilByClock(10000, [&] { return middle(sway, output) == colour; });
}

}  // namespace waylandtest
