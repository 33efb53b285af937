// Children the tests start hold none of root's power to pass file modes, in any
// capability set, even where the test itself was given that power to hand on (as a
// container's init gives it, to root and users alike).
#include "tests/support/child.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

constexpr int kDeadlineMs = 20000;
constexpr unsigned long long kOverrides = 1ull << CAP_DAC_OVERRIDE | 1ull << CAP_DAC_READ_SEARCH;

// Puts the two capabilities into our own inheritable set (and the ambient one) for the
// life of the object, as systemd-nspawn leaves them for the programs it starts.
class ScopedInheritableOverrides {
 public:
  ScopedInheritableOverrides() {
    if (geteuid() != 0) return;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct raised[2] = {saved_[0], saved_[1]};
    raised[0].inheritable |= static_cast<__u32>(kOverrides);
    active_ = syscall(SYS_capset, &header_, raised) == 0;
    if (active_) prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_OVERRIDE, 0, 0);
  }
  ~ScopedInheritableOverrides() {
    if (!active_) return;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    syscall(SYS_capset, &header_, saved_);
  }
  ScopedInheritableOverrides(const ScopedInheritableOverrides&) = delete;
  ScopedInheritableOverrides& operator=(const ScopedInheritableOverrides&) = delete;
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

int runChild(const std::vector<std::string>& argv, const std::string& out) {
  testsupport::Launch launch;
  launch.argv = argv;
  launch.outPath = out;
  testsupport::Child child(launch);
  return child.waitForExit(kDeadlineMs);
}

// The value of each "CapXxx:" line of a /proc status text, by its name.
std::map<std::string, unsigned long long> capabilitySets(const std::string& status) {
  std::map<std::string, unsigned long long> sets;
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Cap", 0) == 0 && line.find(':') != std::string::npos)
      sets[line.substr(0, line.find(':'))] =
          std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  return sets;
}

TEST(ChildTest, NoCapabilitySetOfAChildPassesFileModes) {
  ScopedInheritableOverrides handedOn;
  if (geteuid() == 0) {
    ASSERT_TRUE(handedOn.active());
    // The situation the harness meets in a container: our own inheritable set holds them.
    ASSERT_EQ(capabilitySets(readFile("/proc/self/status"))["CapInh"] & kOverrides, kOverrides);
  }
  TempDir dir;
  ASSERT_EQ(runChild({"cat", "/proc/self/status"}, dir / "status"), 0);
  const auto sets = capabilitySets(readFile(dir / "status"));
  for (const char* name : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    ASSERT_EQ(sets.count(name), 1u) << name;
    // Only root may shrink the bounding set.
    if (geteuid() != 0 && std::string(name) == "CapBnd") continue;
    EXPECT_EQ(sets.at(name) & kOverrides, 0u) << name;
  }
  // And so a file without read permission stays closed to it, as to a user.
  testsupport::writeFile(dir / "closed", "secret");
  ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
  EXPECT_NE(runChild({"cat", dir / "closed"}, dir / "read"), 0);
  EXPECT_EQ(readFile(dir / "read"), "");
}

}  // namespace
