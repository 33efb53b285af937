// packaging/releases, from which make piuparts builds the previous release: each line
// names a commit of this history that carries its version, in release order, and a
// release tag, where the clone has one, names the same commit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/trim.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

constexpr int kDeadlineMs = 30000;

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run(const std::vector<std::string>& argv) {
  TempDir dir;
  testsupport::Launch launch;
  launch.argv = argv;
  launch.outPath = dir / "out";
  Outcome outcome;
  {
    testsupport::Child child(launch);
    outcome.status = child.waitForExit(kDeadlineMs);
  }
  outcome.output = readFile(dir / "out");
  return outcome;
}

Outcome git(const std::vector<std::string>& words) {
  // The clone may belong to another user than the one running the tests.
  std::vector<std::string> argv = {"git", "-c", "safe.directory=*", "-C", BRISVEL_SOURCE_DIR};
  argv.insert(argv.end(), words.begin(), words.end());
  return run(argv);
}

bool versionLess(const std::string& a, const std::string& b) {
  return run({"dpkg", "--compare-versions", a, "lt", b}).status == 0;
}

struct Release {
  std::string version, commit;
};

std::vector<Release> releases() {
  std::istringstream in(readFile(BRISVEL_SOURCE_DIR "/packaging/releases"));
  std::vector<Release> list;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Release release;
    std::string rest;
    words >> release.version >> release.commit >> rest;
    EXPECT_TRUE(rest.empty()) << line;
    list.push_back(release);
  }
  return list;
}

TEST(ReleasesTest, EachLineNamesACommitOfThisHistoryWithItsVersion) {
  const std::vector<Release> list = releases();
  ASSERT_FALSE(list.empty());
  for (size_t i = 0; i < list.size(); ++i) {
    const Release& release = list[i];
    EXPECT_EQ(release.commit.size(), 40u) << release.version;
    EXPECT_EQ(release.commit.find_first_not_of("0123456789abcdef"), std::string::npos)
        << release.commit;
    if (i > 0) {
      EXPECT_TRUE(versionLess(list[i - 1].version, release.version)) << release.version;
    }
    EXPECT_EQ(git({"merge-base", "--is-ancestor", release.commit, "HEAD"}).status, 0)
        << release.commit << " is not in the history";
    const std::string build = git({"show", release.commit + ":CMakeLists.txt"}).output;
    EXPECT_NE(build.find("project(brisvel VERSION " + release.version + " "), std::string::npos)
        << release.commit << " does not carry " << release.version;
  }
  // The version being built is the newest release or one after it.
  EXPECT_FALSE(versionLess(BRISVEL_VERSION, list.back().version));
}

TEST(ReleasesTest, ATagOfAReleaseNamesItsCommit) {
  for (const Release& release : releases()) {
    const Outcome tag = git({"rev-parse", "--verify", "-q", "refs/tags/v" + release.version});
    if (tag.status != 0) continue;  // tags need not come with a clone
    EXPECT_EQ(git({"cat-file", "-t", "v" + release.version}).output, "tag\n")
        << "v" << release.version << " is not an annotated tag";
    EXPECT_EQ(common::trim(git({"rev-parse", "v" + release.version + "^{commit}"}).output),
              release.commit);
  }
}

}  // namespace
