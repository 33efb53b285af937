// Hyprland cannot run here (it wants a GPU), so its source is tested against what its
// sockets send, as recorded: a "j/monitors" reply and event streams.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <mutex>

#include "service/workspaces/hyprland_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/workspaces/fake_socket_peer.h"

namespace marvot::workspaces {
namespace {

using testsupport::ScopedEnv;
using Outputs = std::map<std::string, long>;

constexpr int kNewsTimeoutMs = 5000;

// Builds one monitor of the reply; only the id, name, active workspace and focus vary. The
// workspace's name is its number, which starts at 1 where desktops start at 0: workspace 4 is
// desktop 3.
std::string monitor(int id, const std::string& name, int workspace, bool focused) {
  const std::string number = std::to_string(workspace);
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
         R"(","description":"test","make":"headless","model":"headless","width":1920,)"
         R"("height":1080,"refreshRate":60.00000,"x":0,"y":0,"activeWorkspace":{"id":)" +
         number + R"(,"name":")" + number +
         R"("},"specialWorkspace":{"id":0,"name":""},"reserved":[0,0,0,0],"scale":1.00,)"
         R"("transform":0,"focused":)" +
         (focused ? "true" : "false") + R"(,"dpmsStatus":true,"vrr":false})";
}

// The starting point of every stream case: DP-1 has the focus and shows desktop 0, HDMI-A-1 shows
// desktop 3.
const std::string kTwoMonitors =
    "[" + monitor(0, "DP-1", 1, true) + "," + monitor(1, "HDMI-A-1", 4, false) + "]";

struct StreamCase {
  const char* name;
  std::vector<std::string> lines;
  Outputs shown;
  long focused;
};

class HyprlandStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(HyprlandStreamTest, EventsMoveTheMonitorsWorkspaces) {
  HyprlandState state;
  ASSERT_TRUE(parseHyprlandMonitors(kTwoMonitors, state));
  // No socket takes part: each line goes straight into the state, without its newline, and only
  // the state after the last one is checked.
  for (const std::string& line : GetParam().lines) applyHyprlandEvent(line, state);
  const Visible visible = hyprlandVisible(state);
  EXPECT_EQ(visible.byOutput, GetParam().shown);
  EXPECT_EQ(visible.focused, GetParam().focused);
}

// A workspace event names no monitor, so it moves the one that has the focus. "workspacev2>>3,3"
// puts DP-1 on desktop 2, but after "focusedmonv2>>HDMI-A-1,4" the event for workspace 6 puts
// HDMI-A-1 on desktop 5 and leaves DP-1 alone. Negative ids and lines cut short change nothing, so
// those cases expect the same as AtFirst.
INSTANTIATE_TEST_SUITE_P(
    Recorded, HyprlandStreamTest,
    testing::Values(StreamCase{"AtFirst", {}, {{"DP-1", 0}, {"HDMI-A-1", 3}}, 0},
                    StreamCase{"SwitchOnTheFocusedMonitor",
                               {"workspace>>3", "workspacev2>>3,3", "activewindow>>,"},
                               {{"DP-1", 2}, {"HDMI-A-1", 3}},
                               2},
                    StreamCase{"FocusMovesThenSwitches",
                               {"focusedmon>>HDMI-A-1,4", "focusedmonv2>>HDMI-A-1,4",
                                "workspace>>6", "workspacev2>>6,6"},
                               {{"DP-1", 0}, {"HDMI-A-1", 5}},
                               5},
                    StreamCase{"SpecialAndNamedWorkspacesShowNoDesktop",
                               {"activespecial>>special:magic,DP-1",
                                "workspacev2>>-98,special:magic", "workspacev2>>-1337,mail"},
                               {{"DP-1", 0}, {"HDMI-A-1", 3}},
                               0},
                    StreamCase{"LinesThatAreNoEvents",
                               {"", "workspacev2", "workspacev2>>", "focusedmonv2>>DP-1", ">>7,7"},
                               {{"DP-1", 0}, {"HDMI-A-1", 3}},
                               0}),
    [](const testing::TestParamInfo<StreamCase>& streamInfo) { return streamInfo.param.name; });

TEST(HyprlandTest, MonitorsThatComeAndGoAreAskedAfresh) {
  HyprlandState state;
  // These events do not say what each monitor shows afterwards, so the answer must be to ask for
  // the monitors again. A workspace moved to another monitor counts too, while a window that opens
  // does not.
  for (const char* line : {"monitoradded>>DP-2", "monitoraddedv2>>2,DP-2,test",
                           "monitorremoved>>DP-2", "moveworkspacev2>>4,4,DP-1"})
    EXPECT_EQ(applyHyprlandEvent(line, state), HyprlandNews::kAskAgain) << line;
  EXPECT_EQ(applyHyprlandEvent("openwindow>>5f,1,kitty,kitty", state), HyprlandNews::kNone);
}

// The two sockets of one instance, in XDG_RUNTIME_DIR/hypr/<signature>/.
class FakeHyprland {
 public:
  // The request side answers and hangs up. The event side takes nothing from its clients, and its
  // last argument subscribes them all, so they get events without having sent a byte.
  explicit FakeHyprland(const std::string& folder)
      : requests_(folder + "/.socket.sock",
                  [this](const std::string& received, size_t) { return answer(received); }),
        events_(
            folder + "/.socket2.sock",
            [](const std::string&, size_t) { return testsupport::PeerAnswer{}; }, true) {}
  void setMonitors(const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    monitors_ = json;
  }
  void send(const std::string& bytes) { events_.broadcast(bytes); }
  void end() { events_.closeAll(); }

 private:
  // The mutex and the reply must be declared before the two peers: a peer's thread may call
  // answer() as soon as it runs, and on the way out the peers join their threads before these two
  // are destroyed.
  std::mutex mutex_;
  std::string monitors_ = "[]";
  testsupport::FakeSocketPeer requests_, events_;

  testsupport::PeerAnswer answer(const std::string& received) {
    // A request that has come only in part, such as "j/mon", gets an empty answer, which makes the
    // peer keep the bytes and wait for the rest.
    if (received != "j/monitors") return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return {received.size(), monitors_, true};
  }
};

struct Session {
  // The variables for sway, wayfire and a Wayland display are unset, so that a desktop the tests
  // run on cannot be picked instead of the fake Hyprland.
  testsupport::TempDir runtime;
  ScopedEnv runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
  ScopedEnv noSway{"SWAYSOCK", nullptr};
  ScopedEnv noWayfire{"WAYFIRE_SOCKET", nullptr};
  ScopedEnv noDisplay{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv signature{"HYPRLAND_INSTANCE_SIGNATURE", "0123abcd_1700000000_42"};
  std::string folder = runtime / "hypr/0123abcd_1700000000_42";
  Session() {
    // mkdir makes one level at a time, so the parent comes first. Both folders must be there
    // before FakeHyprland binds its sockets in them.
    mkdir((runtime / "hypr").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
};

// What the source shows once its news came, or after the deadline.
Visible afterNews(WorkspaceSource& source, const Outputs& expected) {
  // Starts empty, with no read up front: if no news comes, the result has no outputs and cannot
  // pass for the expected state.
  Visible visible;
  std::string error;
  testsupport::waitUntilByClock(kNewsTimeoutMs, [&] {
    pollfd ready = {source.fd, POLLIN, 0};
    poll(&ready, 1, 20);
    if (source.takeNews() == News::kChanged) {
      EXPECT_TRUE(source.read(visible, error)) << error;
    }
    return visible.byOutput == expected;
  });
  return visible;
}

TEST(HyprlandTest, ARecordedSessionIsFollowedThroughBothSockets) {
  Session session;
  // Must come after session, which makes the folder, and before the source is opened, which needs
  // sockets to connect to.
  FakeHyprland hyprland(session.folder);
  hyprland.setMonitors(kTwoMonitors);
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openWorkspaceSource(source, error)) << error;
  EXPECT_EQ(source.kind, "Hyprland IPC");
  Visible visible;
  ASSERT_TRUE(source.read(visible, error)) << error;
  EXPECT_EQ(visible.byOutput, (Outputs{{"DP-1", 0}, {"HDMI-A-1", 3}}));

  // Lines split anywhere are taken whole.
  hyprland.send("workspace>>2\nworkspacev2>>2,");
  // The line sent before was cut after its comma: "workspacev2>>2," has the id but not yet the
  // name. The source has to keep that piece and join it with this "2" to get desktop 1 for DP-1.
  hyprland.send("2\nactivewindow>>kitty,~\n");
  EXPECT_EQ(afterNews(source, {{"DP-1", 1}, {"HDMI-A-1", 3}}).byOutput,
            (Outputs{{"DP-1", 1}, {"HDMI-A-1", 3}}));

  // A monitor that comes is known from the request socket.
  hyprland.setMonitors(kTwoMonitors.substr(0, kTwoMonitors.size() - 1) + "," +
                       monitor(2, "DP-2", 7, false) + "]");
  // The new reply is set before the event goes out, since the event is what makes the source ask,
  // and an earlier question would get the old list.
  hyprland.send("monitoradded>>DP-2\nmonitoraddedv2>>2,DP-2,test\n");
  // DP-1 goes back from desktop 1 to 0 because the new reply still has it on workspace 1: a fresh
  // answer replaces what the events had built up.
  EXPECT_EQ(afterNews(source, {{"DP-1", 0}, {"DP-2", 6}, {"HDMI-A-1", 3}}).byOutput,
            (Outputs{{"DP-1", 0}, {"DP-2", 6}, {"HDMI-A-1", 3}}));

  // Only the event socket closes; the request socket goes on listening, so the end must be noticed
  // from the event stream alone.
  hyprland.end();
  EXPECT_TRUE(testsupport::waitUntilByClock(kNewsTimeoutMs,
                                            [&] { return source.takeNews() == News::kEnded; }));
}

TEST(HyprlandTest, ASignatureThatIsNoFolderNameIsRefused) {
  testsupport::TempDir runtime;
  ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
  // The signature becomes one folder name under hypr. A slash or ".." would lead to another folder
  // and an empty one would name hypr itself, so each gives an empty path.
  for (const char* signature : {"../../etc", "a/b", "..", ""}) {
    ScopedEnv variable("HYPRLAND_INSTANCE_SIGNATURE", signature);
    EXPECT_EQ(hyprlandSocketFolder(), "") << signature;
  }
  ScopedEnv variable("HYPRLAND_INSTANCE_SIGNATURE", "abc_1_2");
  // The temporary runtime folder has no hypr folder in it, so the path under /tmp is expected
  // instead.
  EXPECT_EQ(hyprlandSocketFolder(), "/tmp/hypr/abc_1_2");
}

}  // namespace
}  // namespace marvot::workspaces
