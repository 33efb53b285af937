/*
 * Tries pathExists and readWholeFile on real files, links, a folder, a FIFO and a device. Both
 * follow links. The reader replaces the old text on success; on failure it leaves the text alone,
 * sets errno and fills in a reason if the caller passed a string for it.
 */
#include "common/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"

namespace common {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

TEST(PathExists, FollowsLinks) {
  TempDir dir;
  writeFile(dir / "file", "x");
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  // The link itself exists but its target does not, and the target is what counts.
  ASSERT_EQ(symlink("none", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(pathExists(dir / "file"));
  EXPECT_TRUE(pathExists(dir / "link"));
  EXPECT_TRUE(pathExists(dir.path()));
  EXPECT_FALSE(pathExists(dir / "dangling"));
  EXPECT_FALSE(pathExists(dir / "none"));
  EXPECT_FALSE(pathExists(""));
}

TEST(ReadWholeFile, ReadsEveryByteThroughLinks) {
  TempDir dir;
  // The length 5 keeps the NUL byte and what follows it; built from the bare literal the string
  // would end after "a".
  const std::string content = std::string("a\0b\r\n", 5) + std::string(200000, 'z');
  writeFile(dir / "file", content);
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  std::string text = "old";
  ASSERT_TRUE(readWholeFile(dir / "link", text));
  // Compared inside EXPECT_TRUE so that a failure does not print some 200000 characters.
  EXPECT_TRUE(text == content);
  writeFile(dir / "empty", "");
  ASSERT_TRUE(readWholeFile(dir / "empty", text));
  EXPECT_EQ(text, "");
}

// None of these may block or yield text: a FIFO without a writer would hang a
// plain open, a device would never end.
TEST(ReadWholeFile, RefusesWhatIsNoRegularFileAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "device").c_str()), 0);
  const struct {
    std::string path;
    const char* reason;
    int cause;
  } cases[] = {
      {dir / "fifo", "Not a regular file", EINVAL},
      {dir / "device", "Not a regular file", EINVAL},
      {dir.path(), "Not a regular file", EINVAL},
      {dir / "none", "No such file or directory", ENOENT},
  };
  for (const auto& c : cases) {
    std::string text = "kept", error;
    EXPECT_FALSE(readWholeFile(c.path, text, &error)) << c.path;
    // Checked straight after the call, before another library call can change errno.
    EXPECT_EQ(errno, c.cause) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
    EXPECT_EQ(text, "kept") << c.path;
  }
}

}  // namespace
}  // namespace common
