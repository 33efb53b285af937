// The watcher is found through a socket in the runtime folder, and workspaces through the
// compositor's: whatever answers there must be a process of our own user, and the watcher
// answers within one deadline for the whole exchange. Another user's socket (behind a
// planted link, or in a runtime folder anyone may write to) is refused with a message and
// the service shows the wallpaper with a watcher of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/headless_sway.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/wayland/sway_session.h"

namespace {

using testsupport::HeadlessSway;
using testsupport::TempDir;
using namespace waylandtest;

// A peer at a socket path: "hijack" answers every asker as a watcher would, "dribble"
// sends a line every two seconds and never the answer.
constexpr char kPeer[] = R"(
import os, socket, sys, time
path, mode = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
open(path + ".ready", "w").close()
while True:
    peer, _ = server.accept()
    try:
        if mode == "hijack":
            peer.sendall(b"say hijacked\nok\n")
        while mode == "dribble":
            peer.sendall(b"say still working\n")
            time.sleep(2)
    except OSError:
        pass
    peer.close()
)";

// A peer that speaks sway's IPC and claims workspace 3 is shown on HEADLESS-1.
constexpr char kI3Peer[] = R"(
import json, os, socket, struct, sys, threading
path = sys.argv[1]
shown = json.dumps([{"num": 3, "name": "3", "focused": True, "visible": True,
                     "output": "HEADLESS-1"}]).encode()
def take(peer, length):
    data = b""
    while len(data) < length:
        more = peer.recv(length - len(data))
        if not more:
            raise OSError("closed")
        data += more
    return data
def serve(peer):
    try:
        while True:
            length, kind = struct.unpack("=II", take(peer, 14)[6:])
            take(peer, length)
            body = b'{"success":true}' if kind == 2 else shown if kind == 1 else b"[]"
            peer.sendall(b"i3-ipc" + struct.pack("=II", len(body), kind) + body)
    except OSError:
        peer.close()
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
open(path + ".ready", "w").close()
while True:
    threading.Thread(target=serve, args=(server.accept()[0],), daemon=True).start()
)";

std::string variable(const HeadlessSway& sway, const std::string& name) {
  for (const std::string& word : sway.environment())
    if (word.rfind(name + "=", 0) == 0) return word.substr(name.size() + 1);
  return "";
}

// Writes a peer's script into folder (readable by everyone) and returns its path.
std::string peerScript(const TempDir& folder, const char* script = kPeer,
                       const std::string& name = "peer.py") {
  testsupport::writeFile(folder / name, script);
  chmod((folder / name).c_str(), 0644);
  return folder / name;
}

struct RunOutcome {
  int status = -1;
  std::string errors;
};

RunOutcome runMarvotWith(const HeadlessSway& sway, const std::vector<std::string>& extra,
                         int waitMs) {
  TempDir out;
  chmod(out.path().c_str(), 0777);
  testsupport::Launch launch;
  launch.argv = sway.asUser({MARVOT_PROGRAM}, extra);
  launch.errPath = out / "errors";
  testsupport::Child child(launch);
  RunOutcome run;
  run.status = child.waitForExit(waitMs);
  run.errors = testsupport::readFile(out / "errors");
  return run;
}

class ContactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(files_.path().c_str(), 0755);
    writeSolid(sway_, "red.ppm", 8, 8, kRed);
    writeSolid(sway_, "blue.ppm", 8, 8, kBlue);
    setList(sway_, {"Stretch : red.ppm", "Stretch : red.ppm", "Stretch : blue.ppm"});
  }
  // The peer runs as the test's own user, another than the session's, or as the session's.
  std::unique_ptr<testsupport::Child> startPeer(const std::string& socket, const std::string& mode,
                                                bool asSessionUser) {
    testsupport::Launch launch;
    launch.argv = {"python3", peerScript(files_), socket, mode};
    if (mode == "i3") launch.argv = {"python3", peerScript(files_, kI3Peer, "i3.py"), socket};
    if (asSessionUser) launch.argv = sway_.asUser(launch.argv);
    auto peer = std::make_unique<testsupport::Child>(launch);
    EXPECT_TRUE(testsupport::waitUntil(10000, [&] {
      return testsupport::exists(socket + ".ready");
    })) << socket;
    return peer;
  }
  void expectOwnWatcherShows(const RunOutcome& run, const std::string& refusal) {
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find(refusal), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("hijacked"), std::string::npos) << run.errors;
    EXPECT_TRUE(shows(sway_, "HEADLESS-1", kRed));
    EXPECT_EQ(sway_.processes("marvot").size(), 1u);
  }

  TempDir files_;
  HeadlessSway sway_;
};

TEST_F(ContactTest, ALinkToAnotherUsersSocketIsRefused) {
  const std::string runtime = variable(sway_, "XDG_RUNTIME_DIR");
  const std::string display = variable(sway_, "WAYLAND_DISPLAY");
  auto peer = startPeer(files_ / "foreign.socket", "hijack", false);
  ASSERT_EQ(
      sway_.run({"ln", "-s", files_ / "foreign.socket", runtime + "/marvot-" + display + ".socket"})
          .status,
      0);
  expectOwnWatcherShows(runMarvotWith(sway_, {}, 30000), "is served by another user");
}

TEST_F(ContactTest, ARuntimeFolderOthersMayWriteToIsNotUsedAsItStands) {
  TempDir sharedFolder;
  chmod(sharedFolder.path().c_str(), 01777);
  // A display given as a path, so the session's own runtime folder is not needed to reach it.
  const std::string display =
      variable(sway_, "XDG_RUNTIME_DIR") + "/" + variable(sway_, "WAYLAND_DISPLAY");
  std::string planted = display;
  for (char& c : planted)
    if (c == '/') c = '_';
  auto peer = startPeer(sharedFolder / ("marvot-" + planted + ".socket"), "hijack", false);
  const RunOutcome run = runMarvotWith(
      sway_, {"XDG_RUNTIME_DIR=" + sharedFolder.path(), "WAYLAND_DISPLAY=" + display}, 30000);
  expectOwnWatcherShows(run, "marvot: XDG_RUNTIME_DIR " + sharedFolder.path());
  // The folder of its own there is the session user's: taken away as that user.
  sway_.stop();
  EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return sway_.processes("marvot").empty(); }));
  sway_.run({"rm", "-rf", sharedFolder / ("marvot-" + std::to_string(sway_.uid()))});
}

// A peer of our own that never answers whole: one deadline for everything, not one a line.
TEST_F(ContactTest, AWatcherThatDribblesLinesIsGivenUpOnce) {
  const std::string runtime = variable(sway_, "XDG_RUNTIME_DIR");
  const std::string display = variable(sway_, "WAYLAND_DISPLAY");
  auto peer = startPeer(runtime + "/marvot-" + display + ".socket", "dribble", true);
  const RunOutcome run = runMarvotWith(sway_, {}, 60000);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_NE(run.errors.find("marvot: the watcher did not answer"), std::string::npos) << run.errors;
}

// SWAYSOCK naming another user's socket: it is not spoken to, so its claims (workspace 3
// on the output) never decide what is shown; sway's first workspace is desktop 0.
TEST_F(ContactTest, AnIpcSocketOfAnotherUserIsNotSpokenTo) {
  auto peer = startPeer(files_ / "i3.socket", "i3", false);
  const RunOutcome run = runMarvotWith(sway_, {"SWAYSOCK=" + (files_ / "i3.socket")}, 30000);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("is served by another user"), std::string::npos) << run.errors;
  EXPECT_TRUE(shows(sway_, "HEADLESS-1", kRed)) << run.errors;
}

}  // namespace
