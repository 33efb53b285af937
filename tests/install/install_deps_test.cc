// The package installer's choice of names, run from the source tree against a
// stand-in apt: what a release offers decides between alternatives, the LLVM
// tools take the release's own version, a package a release may lack is left
// out there and only there, and nothing is asked of apt when all is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// dpkg-query, apt-cache, apt-get and sudo as install-deps calls them, answering from
// files in the folder named by $FAKE: "installed" and "absent" (one package a line),
// "llvm" (the version clang depends on); apt-get writes its arguments to "apt-get.log".
const char kDpkgQuery[] = R"sh(#!/bin/sh
for last; do :; done
case "$2" in
  *Status*) grep -qx -- "$last" "$FAKE/installed" && printf 'install ok installed' ;;
  *) while read -r p; do case "$p" in $last) echo "$p" ;; esac; done <"$FAKE/installed" ;;
esac
)sh";
const char kAptCache[] = R"sh(#!/bin/sh
case "$1" in
  policy) grep -qx -- "$2" "$FAKE/absent" || printf '%s:\n  Installed: (none)\n  Candidate: 1.0-1\n' "$2" ;;
  depends) printf '%s\n  Depends: clang-%s\n' "$2" "$(cat "$FAKE/llvm")" ;;
esac
)sh";
const char kAptGet[] = "#!/bin/sh\necho \"$*\" >>\"$FAKE/apt-get.log\"\n";
const char kSudo[] = "#!/bin/sh\nexec \"$@\"\n";
const char kLocale[] = "#!/bin/sh\necho en_US.utf8\n";

// A package the lists below mark as optional on bookworm only.
const char kOptional[] = "brisvel-test-optional";

struct Fake {
  TempDir dir;
  std::string script = dir / "install-deps";
  Fake() {
    mkdir((dir / "bin").c_str(), 0755);
    const std::pair<const char*, const char*> tools[] = {{"dpkg-query", kDpkgQuery},
                                                         {"apt-cache", kAptCache},
                                                         {"apt-get", kAptGet},
                                                         {"sudo", kSudo},
                                                         {"locale", kLocale}};
    for (const auto& [name, text] : tools) {
      writeFile(dir / "bin/" + name, text);
      chmod((dir / "bin/" + name).c_str(), 0755);
    }
    // The real script, with one more entry in the test set.
    std::string text = readFile(BRISVEL_SOURCE_DIR "/scripts/install-deps");
    const std::string list = "test_packages='\n";
    const size_t at = text.find(list);
    if (at != std::string::npos)
      text.insert(at + list.size(), std::string(kOptional) + " optional=bookworm\n");
    writeFile(script, text);
    chmod(script.c_str(), 0755);
    writeFile(dir / "installed", "");
    writeFile(dir / "absent", "");
    writeFile(dir / "llvm", "14\n");
  }
  void set(const std::string& name, const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    writeFile(dir / name, text);
  }
  common::Captured run(const std::string& set, const std::string& release) const {
    return common::captureProgram(
        {"timeout", "60", "sh", "-c", "\"$0\" \"$1\" 2>&1", script, set}, "",
        {"PATH=" + dir.path() + "/bin:/usr/bin:/bin", "FAKE=" + dir.path(),
         "INSTALL_DEPS_FETCHED=yes", "INSTALL_DEPS_RELEASE=" + release});
  }
  // The packages of the apt-get install call, none when there was none.
  std::set<std::string> installed() const {
    std::set<std::string> words;
    std::istringstream lines(readFile(dir / "apt-get.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("-o DPkg::Lock::Timeout=900 install ", 0) != 0) continue;
      std::istringstream in(line);
      for (std::string word; in >> word;)
        if (word[0] != '-' && word != "install" && word.find('=') == std::string::npos)
          words.insert(word);
    }
    return words;
  }
};

struct ReleaseCase {
  const char* name;
  std::string llvm;
  std::vector<std::string> absent, installed, chosen, notChosen;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class InstallDepsRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(InstallDepsRelease, ChoosesTheNamesTheReleaseOffers) {
  const ReleaseCase& c = GetParam();
  Fake fake;
  fake.set("llvm", {c.llvm});
  fake.set("absent", c.absent);
  fake.set("installed", c.installed);
  const common::Captured run = fake.run("test", c.name);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::set<std::string> installed = fake.installed();
  for (const std::string& name : c.chosen) EXPECT_EQ(installed.count(name), 1u) << name;
  for (const std::string& name : c.notChosen) EXPECT_EQ(installed.count(name), 0u) << name;
  const common::Captured version = fake.run("clang-version", c.name);
  EXPECT_EQ(version.output, c.llvm + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Releases, InstallDepsRelease,
    ::testing::Values(
        // Debian 12: the wlr protocols only in the older package.
        ReleaseCase{"bookworm",
                    "14",
                    {"librust-wayland-protocols-wlr-dev", kOptional},
                    {},
                    {"librust-wayland-protocols-dev", "clang-14", "clang-format-14",
                     "libclang-rt-14-dev", "sway", "cmake"},
                    {"librust-wayland-protocols-wlr-dev", kOptional}},
        // Debian 13: the package that has them, even where the old one is installed.
        ReleaseCase{"trixie",
                    "19",
                    {},
                    {"librust-wayland-protocols-dev", "cmake"},
                    {"librust-wayland-protocols-wlr-dev", "clang-19", "clang-format-19",
                     "libclang-rt-19-dev", kOptional},
                    {"librust-wayland-protocols-dev", "clang-14", "cmake"}}),
    [](const ::testing::TestParamInfo<ReleaseCase>& param) { return param.param.name; });

TEST(InstallDeps, APackageOptionalElsewhereIsRequiredAndNothingIsInstalledWithoutIt) {
  Fake fake;
  fake.set("absent", {kOptional});
  const common::Captured run = fake.run("test", "trixie");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find(std::string("apt offers none of: ") + kOptional), std::string::npos)
      << run.output;
  EXPECT_TRUE(fake.installed().empty());
}

TEST(InstallDeps, WhereTheReleaseMayLackItAMissingPackageIsSaidAndLeftOut) {
  Fake fake;
  fake.set("absent", {kOptional, "librust-wayland-protocols-wlr-dev"});
  const common::Captured run = fake.run("test", "bookworm");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(std::string("bookworm has no ") + kOptional), std::string::npos)
      << run.output;
  EXPECT_FALSE(fake.installed().empty());
  EXPECT_EQ(fake.installed().count(kOptional), 0u);
}

TEST(InstallDeps, WhenEverythingIsInstalledAptIsNotCalled) {
  Fake fake;
  // Every name the script could ask for, taken from what it asks for when none is.
  ASSERT_EQ(fake.run("test", "bookworm").status, 0);
  std::set<std::string> all = fake.installed();
  ASSERT_GT(all.size(), 20u);
  all.insert(kOptional);
  fake.set("installed", std::vector<std::string>(all.begin(), all.end()));
  writeFile(fake.dir / "apt-get.log", "");
  for (const char* set : {"build", "headless", "test"}) {
    const common::Captured run = fake.run(set, "bookworm");
    EXPECT_EQ(run.status, 0) << set << ": " << run.output;
    EXPECT_EQ(readFile(fake.dir / "apt-get.log"), "") << set;
  }
}

}  // namespace
