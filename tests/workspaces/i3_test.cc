// i3 on X11 publishes to EWMH only the workspaces that exist; the service takes the
// workspace's number from i3's IPC instead, so workspace 3 shows entry 2 even when 1 and
// 2 are empty and gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
// After gtest, whose None Xlib's macro would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::TempDir;

void writeSolid(const std::string& path, unsigned long colour) {
  std::string data = "P6\n16 16\n255\n";
  for (int i = 0; i < 16 * 16; ++i) {
    data += static_cast<char>(colour >> 16);
    data += static_cast<char>(colour >> 8 & 0xff);
    data += static_cast<char>(colour & 0xff);
  }
  testsupport::writeFile(path, data);
}

unsigned long rootMiddle() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0x808080;
  const int x = DisplayWidth(display, 0) / 2, y = DisplayHeight(display, 0) / 2;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0x808080;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return pixel;
}

bool i3Ready() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom socket = XInternAtom(display, "I3_SOCKET_PATH", True);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const bool ready =
      socket != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), socket, 0, 256, False,
                         AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
      items > 0;
  if (data) XFree(data);
  XCloseDisplay(display);
  return ready;
}

void workspace(const std::string& number) {
  ASSERT_EQ(common::runProgram({"i3-msg", "workspace", number}, common::ChildOutput::kNull), 0);
}

TEST(I3Test, AWorkspaceShowsTheEntryOfItsNumberWhateverExists) {
  TempDir home, runtime;
  testsupport::ScopedEnv homeVariable("HOME", home.path());
  testsupport::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
  testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
  testsupport::VirtualDisplay display(320, 240);
  testsupport::writeFile(home / "i3.conf", "# i3 config file (v4)\n");
  testsupport::Launch launch;
  launch.argv = {"i3", "-c", home / "i3.conf"};
  testsupport::Child i3(launch);
  ASSERT_TRUE(testsupport::waitUntil(10000, i3Ready));

  const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  std::string list = "# wallpapers\n";
  for (int i = 0; i < 4; ++i) {
    writeSolid(home / (std::to_string(i) + ".ppm"), colours[i]);
    list += "Stretch : " + std::to_string(i) + ".ppm\n";
  }
  testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
  mkdir((home / ".brisvel").c_str(), 0755);
  testsupport::writeFile(home / ".brisvel/brisvel.lst", list);

  // Workspace 1 is empty, so i3 lets it go at the switch: 3 is then its first and only.
  workspace("3");
  ASSERT_EQ(common::runProgram({MARVOT_PROGRAM}), 0);
  EXPECT_EQ(rootMiddle(), colours[2]);
  // The watcher follows, between empty workspaces too; 6 is entry 5 modulo 4.
  const struct {
    std::string workspace;
    unsigned long colour;
  } steps[] = {{"2", colours[1]}, {"4", colours[3]}, {"6", colours[1]}, {"1", colours[0]}};
  for (const auto& step : steps) {
    workspace(step.workspace);
    EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return rootMiddle() == step.colour; }))
        << "workspace " << step.workspace;
  }
}

}  // namespace
