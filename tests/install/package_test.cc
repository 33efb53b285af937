// Makes the Debian package from this build tree with the script that `make deb`
// uses, and checks it as Debian's tools and a user would.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// Standard error joined to standard output, so failures show both.
common::Captured run(const std::vector<std::string>& argv) {
  std::vector<std::string> words = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
  words.insert(words.end(), argv.begin(), argv.end());
  return common::captureProgram(words);
}

std::string projectVersion() {
  std::istringstream cache(readFile(BRISVEL_BUILD_DIR "/CMakeCache.txt"));
  const std::string key = "CMAKE_PROJECT_VERSION:STATIC=";
  for (std::string line; std::getline(cache, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

// Whitespace runs as single blanks, and the copyright format's " ." paragraph
// marks dropped, so that the licence texts of both files compare.
std::string words(const std::string& text) {
  std::istringstream in(text);
  std::string result;
  for (std::string word; in >> word;)
    if (word != ".") result += (result.empty() ? "" : " ") + word;
  return result;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    const common::Captured made =
        run({BRISVEL_SOURCE_DIR "/packaging/build-deb", BRISVEL_BUILD_DIR, out_.path()});
    ASSERT_EQ(made.status, 0) << made.output;
    deb_ = common::trim(made.output);
    ASSERT_EQ(deb_, out_ / ("brisvel_" + projectVersion() + "_" +
                            common::trim(run({"dpkg", "--print-architecture"}).output) + ".deb"));
    const common::Captured unpacked = run({"dpkg-deb", "-x", deb_, tree_.path()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  }
  std::string field(const std::string& name) {
    return common::trim(run({"dpkg-deb", "-f", deb_, name}).output);
  }
  TempDir out_, tree_;
  std::string deb_;
};

TEST_F(Package, HoldsEveryFileOfTheInstallAndTheDebianExtras) {
  const std::string expected =
      "etc/xdg/autostart/brisvel-startup.desktop "
      "/usr/share/brisvel/autostart/brisvel-startup.desktop\n"
      "opt/bin/marvot /usr/bin/marvot\n"
      "usr/bin/brisvel \n"
      "usr/bin/marvot \n"
      "usr/bin/vendril \n"
      "usr/libexec/brisvel/brisvel-startup \n"
      "usr/share/applications/brisvel.desktop \n"
      "usr/share/brisvel/autostart/brisvel-startup.desktop \n"
      "usr/share/doc/brisvel/changelog.gz \n"
      "usr/share/doc/brisvel/copyright \n"
      "usr/share/icons/hicolor/128x128/apps/brisvel.png \n"
      "usr/share/icons/hicolor/48x48/apps/brisvel.png \n"
      "usr/share/icons/hicolor/scalable/apps/brisvel.svg \n"
      "usr/share/lintian/overrides/brisvel \n"
      "usr/share/man/man1/brisvel.1.gz \n"
      "usr/share/man/man1/marvot.1.gz \n"
      "usr/share/man/man1/vendril.1.gz \n"
      "usr/share/metainfo/org.brisvel.brisvel.metainfo.xml \n";
  const common::Captured listed = common::captureProgram(
      {"sh", "-c", "cd \"$1\" && find . ! -type d -printf '%P %l\\n' | LC_ALL=C sort", "sh",
       tree_.path()});
  EXPECT_EQ(listed.output, expected);

  for (const char* program : {"brisvel", "marvot", "vendril"}) {
    const common::Captured sections = run({"readelf", "-S", tree_ / "usr/bin/" + program});
    EXPECT_EQ(sections.status, 0) << program;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << program << " is not stripped";
  }
  for (const char* page : {"brisvel", "marvot", "vendril"}) {
    const common::Captured text =
        run({"gzip", "-dc", tree_ / "usr/share/man/man1/" + page + ".1.gz"});
    EXPECT_EQ(text.status, 0) << page;
    EXPECT_EQ(text.output.rfind(".TH ", 0), 0u) << page;
  }
  for (const int size : {48, 128}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    int width = 0, height = 0;
    const std::string icon = tree_ / "usr/share/icons/hicolor/" + dir + "/apps/brisvel.png";
    ASSERT_NE(gdk_pixbuf_get_file_info(icon.c_str(), &width, &height), nullptr) << icon;
    EXPECT_EQ(width, size);
    EXPECT_EQ(height, size);
  }
  const common::Captured metainfo =
      run({"appstreamcli", "validate", "--no-net",
           tree_ / "usr/share/metainfo/org.brisvel.brisvel.metainfo.xml"});
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

TEST_F(Package, CopyrightChangelogAndLicenceAgree) {
  const std::string copyright = readFile(tree_ / "usr/share/doc/brisvel/copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  const std::string licence = readFile(BRISVEL_SOURCE_DIR "/LICENSE");
  ASSERT_EQ(licence.rfind("MIT License\n", 0), 0u);
  const std::string terms = words(licence.substr(licence.find("Permission is hereby")));
  EXPECT_NE(words(copyright).find(terms), std::string::npos);
  EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos);

  const std::string version = field("Version");
  EXPECT_EQ(version, projectVersion());
  const common::Captured changelog =
      run({"gzip", "-dc", tree_ / "usr/share/doc/brisvel/changelog.gz"});
  EXPECT_EQ(changelog.output.rfind("brisvel (" + version + ") ", 0), 0u) << changelog.output;
  EXPECT_EQ(readFile(BRISVEL_SOURCE_DIR "/NEWS").rfind("brisvel " + version + " ", 0), 0u);
}

TEST_F(Package, DependsOnTheLibrariesAndTheProgramsItRuns) {
  const std::string depends = ", " + field("Depends") + ",";
  // From the programs' links, from what vendril binds by name, and what the editor runs.
  for (const char* package : {"libc6", "libx11-6", "libgtk2.0-0", "libgdk-pixbuf-2.0-0",
                              "libglib2.0-0", "wmctrl", "sed", "coreutils"}) {
    const bool named = depends.find(std::string(", ") + package + " ") != std::string::npos ||
                       depends.find(std::string(", ") + package + ",") != std::string::npos;
    EXPECT_TRUE(named) << package << " missing from " << depends;
  }
}

TEST_F(Package, LintianReportsNoErrorAndOnlyTheOptPathIsOverridden) {
  const common::Captured checked = run({"lintian", "--fail-on", "error", deb_});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output.find("\nE: "), std::string::npos) << checked.output;
  EXPECT_NE(checked.output.rfind("E: ", 0), 0u) << checked.output;
  std::istringstream overrides(readFile(tree_ / "usr/share/lintian/overrides/brisvel"));
  int count = 0;
  for (std::string line; std::getline(overrides, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++count;
    EXPECT_EQ(line.rfind("brisvel: dir-or-file-in-opt [opt/bin/", 0), 0u) << line;
  }
  EXPECT_GT(count, 0);
}

// The programs as the package installs them, with the machine's libraries.
TEST_F(Package, ProgramsRunFromTheUnpackedTree) {
  testsupport::VirtualDisplay display;  // vendril initialises the toolkit
  TempDir home;
  testsupport::writeFile(home / "in.ppm", "P3\n2 1\n255\n255 0 0 0 0 255\n");
  const common::Captured converted = run(
      {tree_ / "usr/bin/vendril", "-i", home / "in.ppm", "-o", home / "out.png", "40", "30", "9"});
  EXPECT_EQ(converted.status, 0) << converted.output;
  int width = 0, height = 0;
  ASSERT_NE(gdk_pixbuf_get_file_info((home / "out.png").c_str(), &width, &height), nullptr)
      << converted.output;
  // Fitted into the 40 x 30 box with its proportions, 2 : 1.
  EXPECT_EQ(width, 40);
  EXPECT_GE(height, 20);
  EXPECT_LE(height, 21);

  // Switched off, the service ends at once with status 0 without touching the
  // screen. (Once marvot has --help, that is the check to make here.)
  testsupport::writeFile(home / ".desktop.conf", "Run=off\n");
  testsupport::Launch service;
  service.argv = {tree_ / "usr/bin/marvot"};
  service.env["HOME"] = home.path();
  testsupport::Child marvot(service);
  EXPECT_EQ(marvot.waitForExit(10000), 0);

  // The editor starts and looks for its scaler first, here on a PATH without it.
  const common::Captured editor = common::captureProgram(
      {"env", "PATH=/nonexistent", "HOME=" + home.path(), tree_ / "usr/bin/brisvel"});
  EXPECT_EQ(editor.status, 0);
  EXPECT_EQ(editor.output, "###  ERROR:   Missing Exec. File:  vendril\n");
}

}  // namespace
