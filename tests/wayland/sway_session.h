#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/headless_sway.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

// What the Wayland tests share: a headless compositor (HeadlessSway, HeadlessLabwc) whose
// user's home holds the service's settings, list and images, and the real marvot run in
// that session. Session is either: its uid(), operator/ into the home, asUser() and a
// testsupport::capture() of its own.
namespace waylandtest {

using Rgb = std::uint32_t;
constexpr Rgb kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00,
              kWhite = 0xffffff;

// Writes a file into the user's home, readable by the user and, below a folder, in a folder
// the user owns.
template <typename Session>
void writeHomeFile(const Session& session, const std::string& name, const std::string& content) {
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    const std::string folder = session / name.substr(0, slash);
    mkdir(folder.c_str(), 0755);
    if (chown(folder.c_str(), session.uid(), session.uid()) != 0) return;
  }
  testsupport::writeFile(session / name, content);
  chmod((session / name).c_str(), 0644);
  if (chown((session / name).c_str(), session.uid(), session.uid()) != 0) return;
}

// A PPM of one colour.
template <typename Session>
void writeSolid(const Session& session, const std::string& name, int width, int height,
                Rgb colour) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    data += static_cast<char>(colour >> 16);
    data += static_cast<char>(colour >> 8 & 0xff);
    data += static_cast<char>(colour & 0xff);
  }
  writeHomeFile(session, name, data);
}

// Run=on and the list file with these entries, such as "Scale : red.ppm".
template <typename Session>
void setList(const Session& session, const std::vector<std::string>& entries) {
  writeHomeFile(session, ".desktop.conf", "Run=on\n");
  std::string list = "# wallpapers\n";
  for (const std::string& entry : entries) list += entry + "\n";
  writeHomeFile(session, ".brisvel/brisvel.lst", list);
}

struct Outcome {
  int status = -1;
  std::string errors;  // its standard error
};

// Runs marvot with arguments in the session and waits for it (the watcher it starts stays).
template <typename Session>
Outcome runMarvot(const Session& session, const std::vector<std::string>& arguments = {}) {
  testsupport::TempDir out;
  chmod(out.path().c_str(), 0777);
  std::vector<std::string> argv = {MARVOT_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testsupport::Launch launch;
  launch.argv = session.asUser(argv);
  // A file, not a pipe: the watcher keeps the standard error it was started with.
  launch.errPath = out / "errors";
  testsupport::Child child(launch);
  Outcome outcome;
  outcome.status = child.waitForExit(30000);
  outcome.errors = testsupport::readFile(out / "errors");
  return outcome;
}

// The colour in the middle of output.
template <typename Session>
Rgb middle(const Session& session, const std::string& output) {
  const testsupport::Screenshot shot = testsupport::capture(session, output);
  if (shot.pixels.empty()) return 0x808080;
  return shot.at(shot.width / 2, shot.height / 2);
}

// True once the middle of output shows colour (within a few seconds).
template <typename Session>
bool shows(const Session& session, const std::string& output, Rgb colour) {
  return testsupport::waitUntil(5000, [&] { return middle(session, output) == colour; });
}

}  // namespace waylandtest
