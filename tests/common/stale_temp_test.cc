/*
 * Checks that removeStaleTemps deletes a file when its name is the prefix, a pid, a dash and a
 * rest, and that pid names no process. One forked child that has ended supplies the dead pid; the
 * test itself and a paused child supply live ones.
 */
#include "common/stale_temp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::exists;
using testsupport::writeFile;

// A pid that was ours a moment ago and now names no process.
pid_t deadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Reaping matters: until then the ended child is a zombie and its pid still names a process.
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(StaleTemp, OnlyFilesOfWritersThatAreGoneAreRemoved) {
  testsupport::TempDir dir;
  const std::string dead = std::to_string(deadPid());
  const std::string self = std::to_string(getpid());
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  const std::string live = std::to_string(sleeper);
  // The first name is the one to go. The others each miss one condition: own pid, live pid, no
  // number, no second dash, another prefix.
  for (const std::string& name :
       std::vector<std::string>{".x-" + dead + "-a", ".x-" + self + "-b", ".x-" + live + "-c",
                                ".x-abc-d", ".x-" + dead, ".y-" + dead + "-e", "keep"}) {
    writeFile(dir / name, "data");
  }
  ASSERT_EQ(mkdir((dir / (".x-" + dead + "-folder")).c_str(), 0755), 0);

  common::removeStaleTemps(dir.path(), ".x-");
  // The sleeper has to live until the removal is over, or its file would count as stale.
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);

  EXPECT_FALSE(exists(dir / (".x-" + dead + "-a")));
  for (const std::string& name :
       std::vector<std::string>{".x-" + self + "-b", ".x-" + live + "-c", ".x-abc-d", ".x-" + dead,
                                ".y-" + dead + "-e", "keep", ".x-" + dead + "-folder"}) {
    EXPECT_TRUE(exists(dir / name)) << name;
  }
  EXPECT_EQ(common::tempNamePrefix(".x-"), ".x-" + self + "-");
}

}  // namespace
