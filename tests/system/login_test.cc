// "Run at Boot" across logins, as a user of a fresh account sees it after
// `make install`: the editor, with a PATH that does not hold /opt/bin, starts
// the service and ticks the box; the next openbox-session starts the service
// through the XDG autostart layer; after unticking, the next one does not.
//
// The install goes to a staging folder. Each program of a session runs in a
// mount namespace of its own in which that folder's usr/local and opt stand at
// /usr/local and /opt, so the link's fixed target /opt/bin/marvot resolves as
// on an installed machine while the machine itself stays untouched.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/editor_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::clickAt;
using testsupport::exists;
using testsupport::pixelAt;
using testsupport::waitUntil;

constexpr char kRed[] = "#FF0000";

void writeSolidPng(const std::string& path, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
  gdk_pixbuf_fill(pixbuf, rgba);
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

// The desktop's wallpaper, read where no window covers it.
std::string wallpaper() { return pixelAt("", 10, 740); }

bool rootHasWallpaperProperty() {
  const common::Captured shown = common::captureProgram({"xprop", "-root", "_XROOTPMAP_ID"});
  return shown.output.find("pixmap id") != std::string::npos;
}

std::string linkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, n);
}

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    const common::Captured installed =
        common::captureProgram({"env", "DESTDIR=" + stage_.path(), BRISVEL_CMAKE, "--install",
                                BRISVEL_BUILD_DIR, "--prefix", "/usr/local"});
    ASSERT_EQ(installed.status, 0) << installed.output;
    ASSERT_EQ(linkTarget(stage_ / "opt/bin/marvot"), "/usr/local/bin/marvot");
    // The wallpaper list exists; nothing else of the editor or the desktop does.
    ASSERT_EQ(mkdir((home_ / "pics").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home_ / ".brisvel").c_str(), 0755), 0);
    writeSolidPng(home_ / "pics/red.png", 0xff0000ff);
    writeSolidPng(home_ / "pics/blue.png", 0x0000ffff);
    testsupport::writeFile(
        home_ / ".brisvel/brisvel.lst",
        "\nScale : " + home_ / "pics/red.png" + "\nScale : " + home_ / "pics/blue.png" + "\n");
  }

  // argv, run as an installed machine would run it (see the top of this file).
  testsupport::Launch installed(const std::vector<std::string>& argv) {
    testsupport::Launch launch;
    launch.argv = {"/usr/bin/unshare"};
    if (geteuid() != 0) launch.argv.push_back("--map-root-user");
    const std::vector<std::string> rest = {
        "--mount",
        "--propagation",
        "private",
        "/bin/sh",
        "-c",
        "mount --bind \"$1\" /usr/local && mount --bind \"$2\" /opt && shift 2 && exec \"$@\"",
        "sh",
        stage_ / "usr/local",
        stage_ / "opt"};
    launch.argv.insert(launch.argv.end(), rest.begin(), rest.end());
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.env["HOME"] = home_.path();
    launch.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
      launch.env[name] = std::nullopt;
    launch.workDir = home_.path();
    return launch;
  }

  // The editor on the current display, once its window is up.
  std::unique_ptr<testsupport::Child> startEditor(std::string& window) {
    auto editor = std::make_unique<testsupport::Child>(installed({"brisvel"}));
    window = testsupport::waitForEditorWindow();
    return editor;
  }

  // openbox-session as a display manager starts it, reading autostart entries
  // from the installed tree's /etc/xdg and then from extraConfigDir.
  std::unique_ptr<testsupport::Child> startSession(const std::string& extraConfigDir = "") {
    testsupport::Launch launch = installed({"openbox-session"});
    launch.env["XDG_CONFIG_DIRS"] =
        stage_ / "etc/xdg" + (extraConfigDir.empty() ? "" : ":" + extraConfigDir);
    launch.errPath = session_ / "errors";
    return std::make_unique<testsupport::Child>(launch);
  }

  testsupport::TempDir stage_, home_, session_;
};

TEST_F(Login, RunAtBootStartsTheServiceAtTheNextLoginAndUntickingStopsThat) {
  const std::string link = home_ / "Startup/brisvel";
  {  // A session of some desktop: Start, then Run at Boot, on a fresh account.
    testsupport::VirtualDisplay display(1024, 768);
    display.startWindowManager();
    std::string window;
    auto editor = startEditor(window);
    ASSERT_FALSE(window.empty());
    clickAt(window, 65, 510);  // Start Brisvel
    ASSERT_TRUE(waitUntil(20000, [] { return wallpaper() == kRed; })) << wallpaper();
    ASSERT_FALSE(exists(home_ / "Startup"));
    clickAt(window, 160, 510);  // Run at Boot
    ASSERT_TRUE(waitUntil(10000, [&] { return exists(link); }));
    EXPECT_EQ(linkTarget(link), "/opt/bin/marvot");
  }

  std::chrono::milliseconds shownAfter{};
  {  // The next login: nothing but the session starts the service.
    testsupport::VirtualDisplay display(1024, 768);
    const auto started = std::chrono::steady_clock::now();
    auto session = startSession();
    ASSERT_TRUE(waitUntil(30000, [] { return wallpaper() == kRed; }))
        << wallpaper() << "\n"
        << testsupport::readFile(session_ / "errors");
    shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);

    std::string window;
    auto editor = startEditor(window);
    ASSERT_FALSE(window.empty());
    clickAt(window, 160, 510);  // the box, ticked at start-up, unticked
    ASSERT_TRUE(waitUntil(10000, [&] { return !exists(link); }));
  }

  {  // The login after that: the session runs its autostart entries, ours first,
     // then the marker's, and the service does not start.
    testsupport::TempDir after;
    ASSERT_EQ(mkdir((after / "autostart").c_str(), 0755), 0);
    testsupport::writeFile(after / "autostart/marker.desktop",
                           "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                               after / "ran" + "\n");
    testsupport::VirtualDisplay display(1024, 768);
    auto session = startSession(after.path());
    ASSERT_TRUE(waitUntil(30000, [&] { return exists(after / "ran"); }))
        << testsupport::readFile(session_ / "errors");
    // Give the service what it took in the session above, twice over; it must
    // not show up.
    const int window = std::max(2000, 2 * static_cast<int>(shownAfter.count()));
    EXPECT_FALSE(waitUntil(window, [] { return rootHasWallpaperProperty(); }));
    EXPECT_NE(wallpaper(), kRed);
  }
}

}  // namespace
