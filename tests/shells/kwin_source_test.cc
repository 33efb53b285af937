#include "service/workspaces/kwin_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/shells/plasma_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace shelltest {
namespace {

using marvot::workspaces::KwinDesktop;
using marvot::workspaces::kwinVisible;

// KWin lists its desktops in no promised order; their positions give the numbers.
TEST(KwinVisible, NumbersDesktopsByPosition) {
  const std::vector<KwinDesktop> desktops = {{2, "c", "Three"}, {0, "a", "One"}, {1, "b", "Two"}};
  const struct {
    std::string current;
    long focused;
  } cases[] = {{"a", 0}, {"b", 1}, {"c", 2}, {"gone", 0}};
  for (const auto& c : cases) {
    const marvot::workspaces::Visible visible = kwinVisible(desktops, c.current);
    EXPECT_EQ(visible.focused, c.focused) << c.current;
    EXPECT_EQ(visible.count, 3);
    EXPECT_TRUE(visible.byOutput.empty());
    EXPECT_EQ(visible.names, (std::vector<std::string>{"One", "Two", "Three"}));
  }
}

class KwinSource : public testing::TestWithParam<Session> {};

// The source hears every switch the session's own means make, in order, and that KWin
// left.
TEST_P(KwinSource, FollowsEverySwitchAndKwinsEnd) {
  PlasmaSession session(GetParam(), 4);
  testsupport::TempDir out;
  chmod(out.path().c_str(), 0777);
  testsupport::Launch launch;
  launch.argv = session.plasma.asUser({session.probe, "kwin", "follow", "120"});
  launch.outPath = out / "follow";
  launch.errPath = out / "errors";
  testsupport::Child follower(launch);
  const auto lines = [&] { return testsupport::readFile(out / "follow"); };
  ASSERT_TRUE(testsupport::waitUntilByClock(10000, [&] { return lines().rfind("0 4\n", 0) == 0; }))
      << lines() << testsupport::readFile(out / "errors");
  for (const long desktop : {2L, 1L, 3L, 0L, 3L}) {
    session.plasma.switchTo(desktop);
    // KWin reports a switch with more than one signal; each is followed by a read, so the
    // last line is the desktop now shown.
    EXPECT_TRUE(testsupport::waitUntilByClock(10000, [&] {
      const std::string text = lines();
      return text.size() >= 4 &&
             text.compare(text.size() - 4, 4, std::to_string(desktop) + " 4\n") == 0;
    })) << lines();
    EXPECT_EQ(session.plasma.currentDesktop(), desktop);
  }
  for (const pid_t kwin :
       session.plasma.user().processes(GetParam() == Session::kX11 ? "kwin_x11" : "kwin_wayland"))
    kill(kwin, SIGTERM);
  EXPECT_EQ(follower.waitForExit(15000), 0);
  const std::string text = lines();
  ASSERT_GE(text.size(), 6u) << text;
  EXPECT_EQ(text.substr(text.size() - 6), "ended\n") << text;
}

INSTANTIATE_TEST_SUITE_P(Sessions, KwinSource, testing::Values(Session::kX11, Session::kWayland),
                         sessionLabel);

}  // namespace
}  // namespace shelltest
