// wayfire's IPC against a peer that plays wayfire 0.10's replies and events as recorded
// (the ipc and ipc-rules plugins enabled).
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "service/workspaces/wayfire_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/workspaces/fake_socket_peer.h"

namespace marvot::workspaces {
namespace {

using testsupport::ScopedEnv;
using Outputs = std::map<std::string, long>;

// Upper bound for awaitNews, not a fixed delay: the wait ends with the first news.
constexpr int kNewsTimeoutMs = 5000;

// One output as list-outputs describes it.
std::string output(int id, const std::string& name, int x, int y, int columns, int rows) {
  // The workspace position is a zero-based column (x) and row (y). The id is repeated as
  // wset-index, matching workspaceChanged, which gives one number for both output and wset.
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
         R"(","geometry":{"x":0,"y":0,"width":1280,"height":720},)"
         R"("workarea":{"x":0,"y":0,"width":1280,"height":720},"wset-index":)" +
         std::to_string(id) + R"(,"workspace":{"x":)" + std::to_string(x) + R"(,"y":)" +
         std::to_string(y) + R"(,"grid_width":)" + std::to_string(columns) + R"(,"grid_height":)" +
         std::to_string(rows) + "}}";
}

// previous-workspace is 0,0 whatever the real one was, so nothing a test expects may depend on it.
std::string workspaceChanged(int outputId, int x, int y) {
  return R"({"event":"wset-workspace-changed","previous-workspace":{"x":0,"y":0},)"
         R"("new-workspace":{"x":)" +
         std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(},"output":)" +
         std::to_string(outputId) + R"(,"wset":)" + std::to_string(outputId) + "}";
}

// wayfire as its IPC answers: list-outputs gives the outputs the test set last; watch
// subscribes the connection (or is refused, as without ipc-rules). As 0.10 does, a watch
// that names an event it does not know is refused whole.
class FakeWayfire {
 public:
  // With rules false, both window-rules methods get the same error as an unknown method.
  FakeWayfire(const std::string& path, bool rules = true)
      : peer_(path, [this, rules](const std::string& received, size_t client) {
          return answer(received, client, rules);
        }) {}
  void setOutputs(const std::string& outputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_ = outputs;
  }
  void send(const std::string& json) { peer_.broadcast(wayfireMessage(json)); }
  void sendRaw(const std::string& bytes) { peer_.broadcast(bytes); }
  void end() { peer_.closeAll(); }

 private:
  std::mutex mutex_;
  std::string outputs_ = "[]";
  // Declared last because its callback uses mutex_ and outputs_: they are built before the peer
  // and destroyed after it.
  testsupport::FakeSocketPeer peer_;

  testsupport::PeerAnswer answer(const std::string& received, size_t client, bool rules) {
    // A request is a 4-byte length in host byte order, then that many bytes of JSON. Until both
    // are complete the answer stays empty: with a length of 20, nothing is parsed before 24 bytes
    // are there.
    if (received.size() < 4) return {};
    std::uint32_t length = 0;
    std::memcpy(&length, received.data(), sizeof length);
    if (received.size() < 4 + length) return {};
    const nlohmann::json request = nlohmann::json::parse(received.substr(4, length));
    const std::string method = request.value("method", "");
    // Stands unless a branch below replaces it, so unknown methods and refused ones read alike.
    std::string reply = R"({"error":"No such method found!"})";
    if (method == "window-rules/events/watch" && rules) {
      reply = R"({"result":"ok"})";
      const nlohmann::json data = request.value("data", nlohmann::json::object());
      // One unknown name turns the reply into an error even when the other names are fine, and the
      // check after the loop then leaves the client unsubscribed.
      for (const nlohmann::json& event : data.value("events", nlohmann::json::array()))
        if (event == "output-added" || event == "output-removed")
          reply = R"({"error":"Event not found: \")" + event.get<std::string>() + R"(\""})";
      if (reply == R"({"result":"ok"})") peer_.subscribe(client);
    } else if (method == "window-rules/list-outputs" && rules) {
      // setOutputs may replace the text while a request is being answered.
      std::lock_guard<std::mutex> lock(mutex_);
      reply = outputs_;
    }
    // Counts just the request answered here, prefix and body, and not what may follow it in
    // received.
    return {4 + length, wayfireMessage(reply), false};
  }
};

// The environment openWorkspaceSource sees: no sway socket, no Wayland display, only wayfire's
// socket. runtime comes first because the socket path is built from it. A test's FakeWayfire must
// listen on that same path.
struct Session {
  testsupport::TempDir runtime;
  ScopedEnv noSway{"SWAYSOCK", nullptr};
  ScopedEnv noDisplay{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv socket{"WAYFIRE_SOCKET", runtime / "wayfire-wayland-1-42.socket"};
};

// Uses EXPECT since gtest's ASSERT macros can't be used in a function that returns a value. After
// a failed read the test goes on with whatever visible holds.
Visible readNow(WorkspaceSource& source) {
  Visible visible;
  std::string error;
  EXPECT_TRUE(source.read(visible, error)) << error;
  return visible;
}

// The news for what the peer sent; kNone after the deadline.
News awaitNews(WorkspaceSource& source) {
  News news = News::kNone;
  // poll only paces the loop, 20 ms a round at most. Its result is ignored, and takeNews is asked
  // even after a timeout.
  testsupport::waitUntilByClock(kNewsTimeoutMs, [&] {
    pollfd ready = {source.fd, POLLIN, 0};
    poll(&ready, 1, 20);
    news = source.takeNews();
    return news != News::kNone;
  });
  return news;
}

// The desktop number is y * columns + x: column 1, row 2 of a 3x3 grid is 2 * 3 + 1 = 7. A column
// beyond the grid, or a grid without columns, leaves the output out, yet the parse still succeeds.
TEST(WayfireTest, EachOutputsGridIsReadRowByRow) {
  struct Case {
    int x, y, columns, rows;
    long desktop;  // -1: the output shows none
  };
  const Case cases[] = {{0, 0, 3, 3, 0}, {2, 0, 3, 3, 2}, {0, 1, 3, 3, 3},  {1, 2, 3, 3, 7},
                        {1, 0, 2, 1, 1}, {0, 3, 1, 4, 3}, {3, 0, 3, 3, -1}, {0, 0, 0, 3, -1}};
  for (const Case& c : cases) {
    Visible visible;
    ASSERT_TRUE(
        parseWayfireOutputs("[" + output(1, "DP-1", c.x, c.y, c.columns, c.rows) + "]", visible));
    const Outputs expected = c.desktop < 0 ? Outputs{} : Outputs{{"DP-1", c.desktop}};
    EXPECT_EQ(visible.byOutput, expected)
        << c.x << "," << c.y << " of " << c.columns << "x" << c.rows;
    // The count is checked only where the output shows a desktop.
    if (c.desktop >= 0) {
      EXPECT_EQ(visible.count, c.columns * c.rows);
    }
  }
  Visible visible;
  // Empty text, an object instead of an array, an array of non-objects and an error reply all fail
  // to parse.
  for (const char* bad : {"", "{}", "[1]", R"({"error":"No such method found!"})"})
    EXPECT_FALSE(parseWayfireOutputs(bad, visible)) << bad;
}

TEST(WayfireTest, ARecordedSessionIsFollowedOutputByOutput) {
  Session session;
  FakeWayfire wayfire(session.runtime / "wayfire-wayland-1-42.socket");
  wayfire.setOutputs("[" + output(1, "HEADLESS-1", 0, 0, 3, 2) + "," +
                     output(2, "HEADLESS-2", 1, 0, 3, 2) + "]");
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openWorkspaceSource(source, error)) << error;
  EXPECT_EQ(source.kind, "wayfire IPC");
  Visible visible = readNow(source);
  EXPECT_EQ(visible.byOutput, (Outputs{{"HEADLESS-1", 0}, {"HEADLESS-2", 1}}));
  // Two outputs of 3x2 give 6, not 12: the count is not summed over outputs.
  EXPECT_EQ(visible.count, 6);

  // Each switch starts with its plugin's news, which is about no output's workspace.
  wayfire.send(R"({"event":"plugin-activation-state-changed","plugin":"vswitch","state":true,)"
               R"("output":1,"output-data":)" +
               output(1, "HEADLESS-1", 0, 0, 3, 2) + "}");
  // Silence is the expected result, so this wait runs its full 300 ms.
  EXPECT_FALSE(
      testsupport::waitUntilByClock(300, [&] { return source.takeNews() != News::kNone; }));
  // Set before the event goes out, because the news carries no positions: readNow fetches them
  // afterwards. Column 2, row 1 of three columns is desktop 5.
  wayfire.setOutputs("[" + output(1, "HEADLESS-1", 2, 1, 3, 2) + "," +
                     output(2, "HEADLESS-2", 1, 0, 3, 2) + "]");
  wayfire.send(workspaceChanged(1, 2, 1));
  ASSERT_EQ(awaitNews(source), News::kChanged);
  EXPECT_EQ(readNow(source).byOutput, (Outputs{{"HEADLESS-1", 5}, {"HEADLESS-2", 1}}));

  // An event that arrives in two pieces is news only once it is whole.
  wayfire.setOutputs("[" + output(1, "HEADLESS-1", 2, 1, 3, 2) + "]");
  const std::string removed = wayfireMessage(R"({"event":"output-removed","output":)" +
                                             output(2, "HEADLESS-2", 1, 0, 3, 2) + "}");
  // Seven bytes are the 4-byte length and three bytes of JSON, so the split falls inside the body.
  wayfire.sendRaw(removed.substr(0, 7));
  EXPECT_FALSE(
      testsupport::waitUntilByClock(300, [&] { return source.takeNews() != News::kNone; }));
  wayfire.sendRaw(removed.substr(7));
  ASSERT_EQ(awaitNews(source), News::kChanged);
  EXPECT_EQ(readNow(source).byOutput, (Outputs{{"HEADLESS-1", 5}}));

  wayfire.end();
  EXPECT_EQ(awaitNews(source), News::kEnded);
}

// The socket is there and answers, but refuses both the watch and the list, so opening has to fail
// with an error that names the plugin.
TEST(WayfireTest, WithoutIpcRulesThereIsNoSourceAndTheMessageSaysWhich) {
  Session session;
  FakeWayfire wayfire(session.runtime / "wayfire-wayland-1-42.socket", false);
  WorkspaceSource source;
  std::string error;
  EXPECT_FALSE(openWorkspaceSource(source, error));
  EXPECT_NE(error.find("ipc-rules"), std::string::npos) << error;
}

}  // namespace
}  // namespace marvot::workspaces
