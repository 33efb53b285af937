// The editor under XWayland on a headless sway: it finds no EWMH desktops there, starts
// the service with no name, and the service puts each workspace's wallpaper up.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/command.h"
#include "common/trim.h"
#include "tests/support/headless_sway.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/wayland/sway_session.h"

namespace waylandtest {
namespace {

using testsupport::HeadlessSway;
using testsupport::waitUntil;
using testsupport::waitUntilByClock;

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The X display of the session's XWayland: the socket its user made.
std::string xwaylandDisplay(const HeadlessSway& sway) {
  for (const std::string& name : testsupport::folderEntries("/tmp/.X11-unix")) {
    struct stat info;
    if (name.size() > 1 && name[0] == 'X' && stat(("/tmp/.X11-unix/" + name).c_str(), &info) == 0 &&
        info.st_uid == sway.uid())
      return ":" + name.substr(1);
  }
  return "";
}

void writeSolidPng(const HeadlessSway& sway, const std::string& name, Rgb colour) {
  writeSolid(sway, name + ".ppm", 64, 48, colour);
  GdkPixbuf* image = gdk_pixbuf_new_from_file((sway / (name + ".ppm")).c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(gdk_pixbuf_save(image, (sway / name).c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
  unlink((sway / (name + ".ppm")).c_str());
}

// X clients run as the session's user, whom alone XWayland admits.
struct XClient {
  const HeadlessSway& sway;
  std::string display;
  std::string output(const std::vector<std::string>& argv) const {
    return common::trim(sway.run(argv, {"DISPLAY=" + display}).output);
  }
  void click(const std::string& window, int x, int y) const {
    output({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
            "click", "1"});
  }
  std::string pixel(const std::string& window, int x, int y) const {
    const std::string text =
        output({"import", "-window", window, "-crop",
                "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
    const size_t hash = text.rfind('#');
    return hash == std::string::npos ? "" : text.substr(hash, 7);
  }
  // The editor's window once it is painted: its wallpaper list turns white then.
  std::string editorWindow() const {
    std::string id;
    waitUntilByClock(30000, [&] {
      id = output({"xdotool", "search", "--onlyvisible", "--name", "A wallpaper for each desktop"});
      id = id.substr(0, id.find('\n'));
      return !id.empty() && pixel(id, 600, 480) == "#FFFFFF";
    });
    return id;
  }
};

TEST(EditorOnSwayTest, ApplyAndStartPutTheWallpaperUp) {
  // The editor floats at its own size, as its layout is made for; XWayland from the start.
  HeadlessSway sway({"xwayland force", "for_window [class=\".*\"] floating enable"});
  sway.setMode("HEADLESS-1", 1024, 768);
  // The browser lists the usual image types.
  writeSolidPng(sway, "pics/a-red.png", kRed);
  writeSolidPng(sway, "pics/b-blue.png", kBlue);
  std::string display;
  // XWayland may take long to come up on a machine busy with other tests.
  ASSERT_TRUE(waitUntil(60000, [&] { return !(display = xwaylandDisplay(sway)).empty(); }));
  const XClient x{sway, display};

  testsupport::Launch launch;
  launch.argv = sway.asUser(
      {BRISVEL_PROGRAM}, {"DISPLAY=" + display, "PATH=" + folderOf(VENDRIL_PROGRAM) + ":" +
                                                    folderOf(MARVOT_PROGRAM) + ":/usr/bin:/bin"});
  launch.workDir = sway.home();
  testsupport::Child editor(launch);
  const std::string window = x.editorWindow();
  ASSERT_FALSE(window.empty());

  // As on X11: into "pics", each image previewed and added, Apply, then Start. XWayland
  // may lose the first emulated clicks after it starts (24.1.14 under sway 1.12 does, while
  // later ones and clicks sent to the window arrive), so that one is given again until the
  // editor shows it took it; a second one lands on an empty row.
  ASSERT_TRUE(waitUntilByClock(30000, [&] {
    x.click(window, 100, 73);
    return waitUntil(3000, [&] {
      return testsupport::readFile(sway / "DirFileList.path") == sway.home() + "/pics/\n";
    });
  }));
  for (const int row : {0, 1}) {
    const std::string before = testsupport::readFile(sway / ".brisvel/thumb.png");
    x.click(window, 100, 231 + 25 * row);
    ASSERT_TRUE(waitUntil(10000,
                          [&] {
                            const std::string now =
                                testsupport::readFile(sway / ".brisvel/thumb.png");
                            return !now.empty() && now != before;
                          }))
        << "no preview for row " << row;
    x.click(window, 340, 332);
  }
  x.click(window, 340, 482);  // Apply
  ASSERT_TRUE(waitUntil(10000, [&] {
    return testsupport::readFile(sway / ".brisvel/brisvel.lst").find("b-blue.png") !=
           std::string::npos;
  }));
  x.click(window, 65, 510);  // Start
  // The editor floats in the middle; its corner is free.
  const auto corner = [&] {
    const testsupport::Screenshot shot = testsupport::capture(sway, "HEADLESS-1");
    return shot.pixels.empty() ? 0x808080 : shot.at(4, 4);
  };
  EXPECT_TRUE(waitUntilByClock(20000, [&] { return corner() == kRed; })) << std::hex << corner();
  sway.showWorkspace("HEADLESS-1", "2");
  EXPECT_TRUE(shows(sway, "HEADLESS-1", kBlue));
}

}  // namespace
}  // namespace waylandtest
