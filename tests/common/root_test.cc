// A test that needs root gets it through sudo when a user runs the suite: the same
// program again, its arguments whole, non-interactively, and this process ends with
// that run's status; as root nothing of this happens.
#include "tests/support/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

constexpr int kDeadlineMs = 20000;

// The probe run as a user who is not root (nobody, when we are root), from a copy in an
// open folder, with a sudo of our own first on PATH that tells what it was asked and
// ends with status 7.
class ProbeAsUser {
 public:
  ProbeAsUser() {
    chmod(dir_.path().c_str(), 0755);
    testsupport::writeFile(dir_ / "probe", readFile(NEED_ROOT_PROBE));
    chmod((dir_ / "probe").c_str(), 0755);
    testsupport::makeExecutable(
        dir_ / "sudo", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done\nexit 7\n");
    chmod((dir_ / "sudo").c_str(), 0755);
  }
  int run(const std::vector<std::string>& arguments,
          const std::map<std::string, std::optional<std::string>>& env = {}) {
    testsupport::Launch launch;
    if (geteuid() == 0)
      launch.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    launch.argv.push_back(dir_ / "probe");
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.env = env;
    launch.env["PATH"] = dir_.path() + ":/usr/bin:/bin";
    launch.workDir = "/";
    launch.outPath = dir_ / "out";
    launch.errPath = dir_ / "err";
    testsupport::Child child(launch);
    return child.waitForExit(kDeadlineMs);
  }
  std::string output() const { return readFile(dir_ / "out"); }
  std::string errors() const { return readFile(dir_ / "err"); }
  std::string probe() const { return dir_ / "probe"; }

 private:
  TempDir dir_;
};

TEST(NeedRootTest, AUserRunsTheSameTestAgainThroughSudo) {
  ProbeAsUser probe;
  EXPECT_EQ(probe.run({"--gtest_filter=Some.Test", "two words"}), 7);
  EXPECT_EQ(probe.output(), "-n|-E|--|env|BRISVEL_TEST_THROUGH_SUDO=1|" + probe.probe() +
                                "|--gtest_filter=Some.Test|two words|");
}

TEST(NeedRootTest, ASudoThatGivesNoRootEndsTheTest) {
  ProbeAsUser probe;
  EXPECT_NE(probe.run({}, {{"BRISVEL_TEST_THROUGH_SUDO", "1"}}), 0);
  EXPECT_NE(probe.errors().find("not as root"), std::string::npos) << probe.errors();
  EXPECT_EQ(probe.output(), "");
}

TEST(NeedRootTest, RootGoesOnAtOnce) {
  if (geteuid() != 0) testsupport::needRoot();
  TempDir dir;
  testsupport::Launch launch;
  launch.argv = {NEED_ROOT_PROBE};
  launch.env["PATH"] = dir.path();  // no sudo to be found
  launch.outPath = dir / "out";
  testsupport::Child child(launch);
  EXPECT_EQ(child.waitForExit(kDeadlineMs), 0);
  EXPECT_EQ(readFile(dir / "out"), "uid 0\n");
}

}  // namespace
