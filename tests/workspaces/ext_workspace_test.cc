// Workspaces over ext-workspace, against the tests' own compositor: groups as labwc
// (one for all outputs) and sway 1.12 (one per output) announce them.
#include <gtest/gtest.h>
#include <poll.h>

#include <optional>

#include "service/workspaces/ext_workspace_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/workspaces/workspace_compositor.h"

namespace marvot::workspaces {
namespace {

using testsupport::CompositorGroup;
using testsupport::ScopedEnv;
using testsupport::WorkspaceCompositor;
using Outputs = std::map<std::string, long>;

constexpr int kNewsTimeoutMs = 5000;

// A session of its own: a runtime folder for the compositor's socket, no sway.
struct Session {
  // Members are built from top to bottom, and that order is needed: XDG_RUNTIME_DIR must name the
  // temporary folder before the compositor makes its socket, and the socket must have a name
  // before WAYLAND_DISPLAY can take it.
  testsupport::TempDir runtime;
  ScopedEnv runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
  ScopedEnv noSway{"SWAYSOCK", nullptr};
  WorkspaceCompositor compositor;
  ScopedEnv display{"WAYLAND_DISPLAY", compositor.socketName()};
  explicit Session(const std::vector<CompositorGroup>& groups, bool offer = true)
      : compositor(groups, offer) {}
};

// A failed read is only recorded, so the caller's test goes on with whatever visible holds and its
// own comparisons may fail after it.
Visible readNow(WorkspaceSource& source) {
  Visible visible;
  std::string error;
  EXPECT_TRUE(source.read(visible, error)) << error;
  return visible;
}

// Waits for the source to report a change and returns what it shows then; the news may
// come in more than one piece, so it waits until byOutput is as expected or time is up.
Visible afterNews(WorkspaceSource& source, const Outputs& expected) {
  // Read once before waiting: if no news comes at all, the caller still gets the present state to
  // compare and print.
  Visible visible = readNow(source);
  testsupport::waitUntilByClock(kNewsTimeoutMs, [&] {
    pollfd ready = {source.fd, POLLIN, 0};
    poll(&ready, 1, 20);
    // Any answer but kChanged leaves visible as it was, so a source that ends here runs to the
    // deadline.
    if (source.takeNews() == News::kChanged) visible = readNow(source);
    return visible.byOutput == expected;
  });
  return visible;
}

// Desktops count from 0 through all groups in turn, not afresh in each: with groups {1, 2} and {3,
// 4}, workspace "3" is desktop 2. Each group lists its outputs first, then its workspaces.
struct LayoutCase {
  const char* name;
  std::vector<CompositorGroup> groups;
  Outputs atFirst;
  const char* switchTo;
  Outputs afterSwitch;
};

class ExtWorkspaceLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ExtWorkspaceLayoutTest, EachOutputShowsItsGroupsActiveWorkspaceInTheCompositorsOrder) {
  const LayoutCase& layout = GetParam();
  Session session(layout.groups);
  WorkspaceSource source;
  std::string error;
  // The general opener is used here, so the test also covers the choice of source; kind tells
  // which one was taken.
  ASSERT_TRUE(openWorkspaceSource(source, error)) << error;
  EXPECT_EQ(source.kind, "ext-workspace");
  const Visible first = readNow(source);
  EXPECT_EQ(first.byOutput, layout.atFirst);
  EXPECT_EQ(first.names, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(first.count, 4);
  // With one group per output, desktops 0 and 2 are both active at first; the first group's is
  // expected as the focused one.
  EXPECT_EQ(first.focused, 0);

  session.compositor.activate(layout.switchTo);
  const Visible switched = afterNews(source, layout.afterSwitch);
  EXPECT_EQ(switched.byOutput, layout.afterSwitch);
  EXPECT_EQ(switched.count, 4);
}

// The last argument turns each case's name into part of the test's name, where gtest takes only
// letters, digits and underscores, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Groups, ExtWorkspaceLayoutTest,
    testing::Values(LayoutCase{"OneGroupForAllOutputs",
                               {{{"HEADLESS-1", "HEADLESS-2"}, {"1", "2", "3", "4"}}},
                               {{"HEADLESS-1", 0}, {"HEADLESS-2", 0}},
                               "3",
                               {{"HEADLESS-1", 2}, {"HEADLESS-2", 2}}},
                    LayoutCase{"OneGroupPerOutput",
                               {{{"HEADLESS-1"}, {"1", "2"}}, {{"HEADLESS-2"}, {"3", "4"}}},
                               {{"HEADLESS-1", 0}, {"HEADLESS-2", 2}},
                               "4",
                               {{"HEADLESS-1", 0}, {"HEADLESS-2", 3}}}),
    [](const testing::TestParamInfo<LayoutCase>& layoutInfo) { return layoutInfo.param.name; });

TEST(ExtWorkspaceTest, OutputsThatComeAndGoAreFollowed) {
  // The second group begins without an output. Its workspaces still count, so "4" is desktop 3
  // although no output shows it yet.
  Session session({{{"HEADLESS-1"}, {"1", "2"}}, {{}, {"3", "4"}}});
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openExtWorkspaceSource(source, error)) << error;
  session.compositor.activate("4");
  // The 1 is the group's index. As "4" was made active before the output joined, HEADLESS-2 must
  // end on desktop 3 without a further switch.
  session.compositor.addOutput("HEADLESS-2", 1);
  EXPECT_EQ(afterNews(source, {{"HEADLESS-1", 0}, {"HEADLESS-2", 3}}).byOutput,
            (Outputs{{"HEADLESS-1", 0}, {"HEADLESS-2", 3}}));
  // Only the output goes, not its group's workspaces: HEADLESS-2 stays on desktop 3 and does not
  // drop to 1.
  session.compositor.removeOutput("HEADLESS-1");
  EXPECT_EQ(afterNews(source, {{"HEADLESS-2", 3}}).byOutput, (Outputs{{"HEADLESS-2", 3}}));
}

TEST(ExtWorkspaceTest, WorkspacesMadeAndRemovedKeepTheCompositorsOrder) {
  Session session({{{"HEADLESS-1"}, {"1", "2", "3"}}});
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openExtWorkspaceSource(source, error)) << error;
  // The new workspace is named by a word, so its desktop can only come from its place: fourth in
  // the list, desktop 3.
  session.compositor.addWorkspace(0, "mail");
  session.compositor.activate("mail");
  Visible visible = afterNews(source, {{"HEADLESS-1", 3}});
  EXPECT_EQ(visible.byOutput, (Outputs{{"HEADLESS-1", 3}}));
  EXPECT_EQ(visible.names, (std::vector<std::string>{"1", "2", "3", "mail"}));
  // A workspace gone takes its place with it: the ones after it move up.
  session.compositor.removeWorkspace("2");
  // "mail" is still the active one, but with "2" gone it moves from desktop 3 to 2 without having
  // been activated again.
  visible = afterNews(source, {{"HEADLESS-1", 2}});
  EXPECT_EQ(visible.byOutput, (Outputs{{"HEADLESS-1", 2}}));
  EXPECT_EQ(visible.names, (std::vector<std::string>{"1", "3", "mail"}));
  EXPECT_EQ(visible.count, 3);
}

TEST(ExtWorkspaceTest, ACompositorThatEndsEndsTheSource) {
  Session session({{{"HEADLESS-1"}, {"1", "2"}}});
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openExtWorkspaceSource(source, error)) << error;
  session.compositor.stop();
  std::optional<News> news;
  // Other news may come before the end, so the source is asked again until it says kEnded or the
  // time is up.
  EXPECT_TRUE(testsupport::waitUntilByClock(kNewsTimeoutMs, [&] {
    pollfd ready = {source.fd, POLLIN, 0};
    poll(&ready, 1, 20);
    news = source.takeNews();
    return *news == News::kEnded;
  }));
}

TEST(ExtWorkspaceTest, WithoutTheProtocolThereIsNoSourceAndTheMessageSaysWhy) {
  Session session({{{"HEADLESS-1"}, {"1"}}}, false);
  WorkspaceSource source;
  std::string error;
  EXPECT_FALSE(openWorkspaceSource(source, error));
  EXPECT_NE(error.find("ext_workspace_manager_v1"), std::string::npos) << error;
  // Both ways of finding workspaces failed, so the message must give a reason for each: the
  // protocol the compositor does not offer and the sway socket that Session unset.
  EXPECT_NE(error.find("SWAYSOCK is not set"), std::string::npos) << error;
}

// A SWAYSOCK left over from another session names no sway here: the protocol serves.
TEST(ExtWorkspaceTest, ASwaySocketThatDoesNotAnswerGivesWayToTheProtocol) {
  Session session({{{"HEADLESS-1"}, {"1", "2"}}});
  // Declared after session, so it replaces the unset SWAYSOCK from there. No socket of this name
  // is made in the folder, so connecting to it fails.
  ScopedEnv staleSway("SWAYSOCK", session.runtime / "sway-ipc.gone.sock");
  WorkspaceSource source;
  std::string error;
  ASSERT_TRUE(openWorkspaceSource(source, error)) << error;
  EXPECT_EQ(source.kind, "ext-workspace");
}

TEST(ExtWorkspaceTest, AGroupWithNoActiveWorkspaceNamesNoOutput) {
  // No compositor is needed: the groups hold indexes into the workspace list. A has 0 and 1, both
  // inactive, and B has 2, which is active.
  const Visible visible =
      visibleInGroups({{{"A"}, {0, 1}}, {{"B"}, {2}}}, {{"1", false}, {"2", false}, {"3", true}});
  // A is left out of the map altogether; giving it desktop 0 would look like a real place. The
  // focused desktop then comes from B.
  EXPECT_EQ(visible.byOutput, (Outputs{{"B", 2}}));
  EXPECT_EQ(visible.focused, 2);
}

}  // namespace
}  // namespace marvot::workspaces
