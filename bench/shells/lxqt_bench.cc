// shells_lxqt_bench [switches [turns]]: on LXQt's desktop run headless as the tests do
// (openbox, and pcmanfm-qt drawing the desktop), the time from a desktop switch (wmctrl -s)
// to the new wallpaper's pixels with the service on, against pcmanfm-qt's own wallpaper
// change with the service off: its setWallpaper call, the one the driver makes, from the
// timing program itself. Both timed to the X display's pixels, in turns of each.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench/shells/switch_rounds.h"
#include "tests/support/headless_lxqt.h"

namespace {

void measure(int switches, int turns) {
  const testsupport::HeadlessLxqt session(1024, 768);
  shellbench::Subject subject;
  subject.name = "lxqt";
  subject.home = session.user().home();
  subject.uid = session.user().uid();
  // Off the centre, where openbox shows the desktop's name at a switch.
  subject.x = session.width() / 8;
  subject.y = session.height() / 8;
  subject.timer = {session.userCopy(PIXEL_TIME)};
  subject.service = session.userCopy(MARVOT_PROGRAM);
  subject.bareName = "setWallpaper call";
  subject.run = [&](const std::vector<std::string>& argv) { return session.run(argv, 20000); };
  subject.writeHomeFile = [&](const std::string& name, const std::string& content) {
    session.writeHomeFile(name, content);
  };
  subject.bareChange = [](const std::string& path) {
    return std::vector<std::string>{"--pcmanfm", path, "stretch"};
  };
  shellbench::printFigures(subject, shellbench::measureSwitches(subject, switches, turns));
}

}  // namespace

int main(int argc, char** argv) {
  const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 4;
  try {
    measure(switches, turns > 0 ? turns : 1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lxqt: %s\n", error.what());
    return 1;
  }
  return 0;
}
