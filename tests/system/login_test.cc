// "Run at Boot" across logins, as a user of a fresh account sees it after
// `make install`: the editor, with a PATH that does not hold /opt/bin, starts
// the service and ticks the box; the next openbox-session starts the service
// through the XDG autostart layer; after unticking, the next one does not.
// The install and the sessions are those of session_login.h.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/child.h"
#include "tests/support/editor_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/system/desktop_pictures.h"
#include "tests/system/session_login.h"

namespace {

using systemtest::wallpaper;
using testsupport::clickAt;
using testsupport::exists;
using testsupport::waitUntil;

constexpr char kRed[] = "#FF0000";  // the list's first entry

std::string linkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, n);
}

class Login : public ::testing::Test {
 protected:
  // The editor on the current display, once its window is up.
  std::unique_ptr<testsupport::Child> startEditor(std::string& window) {
    auto editor = std::make_unique<testsupport::Child>(account_.installed({"brisvel"}));
    window = testsupport::waitForEditorWindow();
    return editor;
  }

  // openbox-session as a display manager starts it, reading autostart entries
  // from the installed tree's /etc/xdg and then from extraConfigDir.
  std::unique_ptr<testsupport::Child> startSession(const std::string& extraConfigDir = "") {
    return account_.startSession("/usr/bin/openbox-session", extraConfigDir);
  }

  systemtest::LoginAccount account_;
};

TEST_F(Login, RunAtBootStartsTheServiceAtTheNextLoginAndUntickingStopsThat) {
  const std::string link = account_.home("Startup/brisvel");
  {  // A session of some desktop: Start, then Run at Boot, on a fresh account.
    testsupport::VirtualDisplay display(1024, 768);
    display.startWindowManager();
    std::string window;
    auto editor = startEditor(window);
    ASSERT_FALSE(window.empty());
    clickAt(window, 65, 510);  // Start Brisvel
    ASSERT_TRUE(waitUntil(20000, [] { return wallpaper() == kRed; })) << wallpaper();
    ASSERT_FALSE(exists(account_.home("Startup")));
    clickAt(window, 160, 510);  // Run at Boot
    ASSERT_TRUE(waitUntil(10000, [&] { return exists(link); }));
    EXPECT_EQ(linkTarget(link), "/opt/bin/marvot");
  }

  std::chrono::milliseconds shownAfter{};
  {  // The next login: nothing but the session starts the service.
    testsupport::VirtualDisplay display(1024, 768);
    const auto started = std::chrono::steady_clock::now();
    auto session = startSession();
    ASSERT_TRUE(waitUntil(30000, [] { return wallpaper() == kRed; })) << wallpaper() << "\n"
                                                                      << account_.sessionLog();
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
    ASSERT_TRUE(waitUntil(30000, [&] { return exists(after / "ran"); })) << account_.sessionLog();
    // Give the service what it took in the session above, twice over; it must
    // not show up.
    const int window = std::max(2000, 2 * static_cast<int>(shownAfter.count()));
    EXPECT_FALSE(waitUntil(window, [] { return systemtest::watcherRunning(); }));
    EXPECT_NE(wallpaper(), kRed);
  }
}

}  // namespace
