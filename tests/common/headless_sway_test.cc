// The headless sway's user runs what the tests built wherever the clone lies: a
// program or a PATH folder under a folder closed to others (as /root is) is run from a
// copy it can reach; and nothing it runs holds a capability.
#include "tests/support/headless_sway.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "common/trim.h"
#include "tests/support/root.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::HeadlessSway;
using testsupport::TempDir;

TEST(HeadlessSwayTest, RunsProgramsFromAFolderClosedToOthers) {
  testsupport::needRoot();  // before the folder, which a user could not close to sway's user
  TempDir closed;
  ASSERT_EQ(mkdir((closed / "build").c_str(), 0755), 0);
  testsupport::makeExecutable(closed / "build/greet", "#!/bin/sh\necho \"$0 ran as $(id -u)\"\n");
  ASSERT_EQ(chmod(closed.path().c_str(), 0700), 0);
  HeadlessSway sway;
  const std::string uid = std::to_string(sway.uid());
  const struct {
    std::vector<std::string> argv, extra;
  } cases[] = {
      {{closed / "build/greet"}, {}},
      {{"greet"}, {"PATH=/usr/bin:" + closed / "build" + ":/bin"}},
  };
  for (const auto& c : cases) {
    const common::Captured result = sway.run(c.argv, c.extra);
    EXPECT_EQ(result.status, 0) << c.argv[0];
    // Under its own name, as the user.
    const std::string output = common::trim(result.output);
    EXPECT_EQ(output.substr(output.find(" ran as ")), " ran as " + uid) << output;
    EXPECT_EQ(output.substr(0, output.find(" ran as ")).rfind("/greet"),
              output.find(" ran as ") - 6)
        << output;
  }
  // A copy is made only where it is needed: the system's own programs run as they are.
  EXPECT_EQ(common::trim(sway.run({"/bin/sh", "-c", "echo $0"}).output), "/bin/sh");
}

TEST(HeadlessSwayTest, WhatTheUserRunsHoldsNoCapability) {
  HeadlessSway sway;
  const std::string status = sway.run({"cat", "/proc/self/status"}).output;
  for (const char* name : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
    const size_t at = status.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string value = common::trim(status.substr(at + 7, status.find('\n', at) - at - 7));
    EXPECT_EQ(std::stoull(value, nullptr, 16), 0u) << name << " " << value;
  }
}

// A run by a user may have had Xvfb make the X socket folder as that user; XWayland,
// as the session's user, would take no socket there. Shown in a mount namespace of the
// test's own, where the folder is nobody's.
TEST(HeadlessSwayTest, XWaylandComesUpWhereAUserMadeTheSocketFolder) {
  testsupport::needRoot();
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  mkdir("/tmp/.X11-unix", 01777);
  ASSERT_EQ(mount("none", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777,uid=65534,gid=65534"), 0);
  HeadlessSway sway({"xwayland force"});
  const auto xwaylandSocket = [&] {
    for (const std::string& name : testsupport::folderEntries("/tmp/.X11-unix")) {
      struct stat info;
      if (name[0] == 'X' && stat(("/tmp/.X11-unix/" + name).c_str(), &info) == 0 &&
          info.st_uid == sway.uid())
        return true;
    }
    return false;
  };
  EXPECT_TRUE(testsupport::waitUntil(60000, xwaylandSocket));
  struct stat folder;
  ASSERT_EQ(stat("/tmp/.X11-unix", &folder), 0);
  EXPECT_EQ(folder.st_uid, 0u);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
}

}  // namespace
