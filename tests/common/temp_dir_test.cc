// The tests' temporary folders clean up after themselves and nothing else.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// A folder whose rights a test took away still goes, while a program its link
// points at keeps its mode.
TEST(TempDir, RemovesEverythingButLeavesLinkTargetsAlone) {
  TempDir outside;
  const std::string program = outside / "program";
  testsupport::makeExecutable(program, "#!/bin/sh\n");
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_EQ(symlink(program.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
    testsupport::writeFile(dir / "locked/file", "x");
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  }
  EXPECT_FALSE(testsupport::exists(path));
  struct stat st = {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
