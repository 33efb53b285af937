// Which backend marvot takes: Wayland only where a compositor answers with the layer
// shell, X11 otherwise, and a message naming both when neither can be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::TempDir;

// A throwaway account for both tests: the home switches the service on and lists one picture,
// while the fresh runtime folder holds no compositor socket, so connecting to "wayland-nowhere"
// fails and the choice falls to DISPLAY.
struct Session {
  TempDir home, runtime;
  Session() {
    testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
    mkdir((home / ".brisvel").c_str(), 0755);
    // The zero bytes are appended one by one because a string built from a literal ends at its
    // first NUL; the three make the single RGB pixel.
    testsupport::writeFile(home / "black.ppm", std::string("P6\n1 1\n255\n") + '\0' + '\0' + '\0');
    testsupport::writeFile(home / ".brisvel/brisvel.lst", "# list\nScale : black.ppm\n");
  }
  common::Captured marvot(const std::string& display) const {
    // A marvot that hangs is ended by timeout after 20 s, which then exits with 124, so the
    // caller's check for 0 fails instead of blocking.
    return common::captureProgram({"timeout", "--kill-after=2", "20", MARVOT_PROGRAM}, "",
                                  {"HOME=" + home.path(), "XDG_RUNTIME_DIR=" + runtime.path(),
                                   "WAYLAND_DISPLAY=wayland-nowhere", "DISPLAY=" + display});
  }
};

TEST(BackendTest, NoCompositorAtWaylandDisplayMeansX11) {
  const Session session;
  testsupport::VirtualDisplay display(320, 240);
  const common::Captured run = session.marvot(display.name());
  EXPECT_EQ(run.status, 0);
  const common::Captured root = common::captureProgram(
      {"timeout", "--kill-after=2", "10", "xprop", "-root", "_XROOTPMAP_ID"});
  // For an unset property xprop prints a "not found" text without a pixmap id, so the output is
  // what tells.
  EXPECT_NE(root.output.find("pixmap id"), std::string::npos) << root.output;
}

TEST(BackendTest, NeitherBackendIsSaidInOneLine) {
  const Session session;
  // Declared before the child, so the folder outlives the process writing into it.
  TempDir errors;
  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  launch.env = {{"HOME", session.home.path()},
                {"XDG_RUNTIME_DIR", session.runtime.path()},
                {"WAYLAND_DISPLAY", "wayland-nowhere"},
                {"DISPLAY", ":9876"}};
  launch.errPath = errors / "err";
  testsupport::Child marvot(launch);
  EXPECT_EQ(marvot.waitForExit(10000), 1);
  // The whole of stderr is compared, so an extra warning line fails too.
  EXPECT_EQ(testsupport::readFile(errors / "err"),
            "marvot: cannot open display \":9876\", and cannot connect to the Wayland "
            "compositor \"wayland-nowhere\"\n");
}

}  // namespace
