// Makes the Debian package from this build tree with the script that `make deb`
// uses, and checks it as Debian's tools and a user would.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/support/root.h"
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

// A value of this build tree's cache; key is "NAME:TYPE".
std::string cached(const std::string& key) {
  std::istringstream cache(readFile(BRISVEL_BUILD_DIR "/CMakeCache.txt"));
  for (std::string line; std::getline(cache, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::string projectVersion() { return cached("CMAKE_PROJECT_VERSION:STATIC"); }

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
      "etc/xdg/autostart/brisvel-startup.desktop \n"
      "usr/bin/brisvel \n"
      "usr/bin/marvot \n"
      "usr/bin/vendril \n"
      "usr/libexec/brisvel/brisvel-startup \n"
      "usr/share/applications/brisvel.desktop \n"
      "usr/share/doc/brisvel/changelog.gz \n"
      "usr/share/doc/brisvel/copyright \n"
      "usr/share/gnome-shell/extensions/marvot-workspace-43@brisvel.org/extension.js \n"
      "usr/share/gnome-shell/extensions/marvot-workspace-43@brisvel.org/metadata.json \n"
      "usr/share/gnome-shell/extensions/marvot-workspace@brisvel.org/extension.js \n"
      "usr/share/gnome-shell/extensions/marvot-workspace@brisvel.org/metadata.json \n"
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

// Every tag lintian knows, pedantic, informational and overridden ones too:
// only the one justified override (see the overrides file). A tree built
// without Debian's hardening flags, which `make deb` adds, also draws the
// hardening tags for them, informational or (in newer lintian) experimental.
TEST_F(Package, LintianFindsNothingButTheJustifiedOverride) {
  // Its standard error says only that it runs as root, when it does.
  const common::Captured checked =
      common::captureProgram({"lintian", "--pedantic", "-I", "-E", "--show-overrides", deb_});
  EXPECT_EQ(checked.status, 0) << checked.output;
  const bool hardened =
      cached("CMAKE_CXX_FLAGS:STRING").find("-D_FORTIFY_SOURCE=") != std::string::npos;
  std::string tags;
  std::istringstream lines(checked.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("N: ", 0) == 0) continue;  // the overrides' comments
    const bool hardeningTag = line.rfind("I: brisvel: hardening-", 0) == 0 ||
                              line.rfind("X: brisvel: hardening-", 0) == 0;
    if (!hardened && hardeningTag) continue;
    tags += line + "\n";
  }
  EXPECT_EQ(tags, "O: brisvel: hardening-no-fortify-functions [usr/bin/vendril]\n")
      << checked.output;
}

TEST_F(Package, AutostartEntryIsItsConfigurationFile) {
  TempDir control;
  ASSERT_EQ(run({"dpkg-deb", "-e", deb_, control.path()}).status, 0);
  EXPECT_EQ(readFile(control / "conffiles"), "/etc/xdg/autostart/brisvel-startup.desktop\n");
  const std::string entry = readFile(tree_ / "etc/xdg/autostart/brisvel-startup.desktop");
  EXPECT_NE(entry.find("\nTryExec=/usr/libexec/brisvel/brisvel-startup\n"), std::string::npos)
      << entry;
}

// The one version of the build file, wherever the package names a version.
TEST_F(Package, EveryVersionIsTheBuildFiles) {
  const std::string version = projectVersion();
  ASSERT_NE(version, "");
  EXPECT_EQ(field("Version"), version);
  for (const char* page : {"brisvel", "marvot", "vendril"}) {
    const std::string text =
        run({"gzip", "-dc", tree_ / "usr/share/man/man1/" + page + ".1.gz"}).output;
    const std::string heading = text.substr(0, text.find('\n'));
    EXPECT_NE(heading.find(" " + version + "\" "), std::string::npos) << heading;
  }
  const std::string metainfo =
      readFile(tree_ / "usr/share/metainfo/org.brisvel.brisvel.metainfo.xml");
  const size_t release = metainfo.find("<release ");
  EXPECT_EQ(metainfo.find("version=\"" + version + "\"", release),
            metainfo.find("version=", release))
      << metainfo;
  // The release's date there is the changelog's.
  const common::Captured date =
      run({"sh", "-c",
           "d=$(gzip -dc \"$1\" | dpkg-parsechangelog -l - -S Date) && date -u +%F -d \"${d:?}\"",
           "sh", tree_ / "usr/share/doc/brisvel/changelog.gz"});
  ASSERT_EQ(date.status, 0) << date.output;
  EXPECT_NE(metainfo.find("version=\"" + version + "\" date=\"" + common::trim(date.output) + "\""),
            std::string::npos)
      << date.output << metainfo;
  EXPECT_EQ(common::trim(run({tree_ / "usr/bin/marvot", "--version"}).output), "marvot " + version);
  EXPECT_NE(run({tree_ / "usr/bin/vendril"}).output.find(" - version " + version + ","),
            std::string::npos);
}

struct ScriptCase {
  const char* name;
  const char* before;   // shell commands that lay out /opt before the install
  const char* between;  // and change it before the remove
  const char* installed;
  const char* removed;
  bool complains;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// The scripts run on mounts of their own, which needs root: had before the package is made.
class PackageScriptTest : private testsupport::RootFirst,
                          public Package,
                          public ::testing::WithParamInterface<ScriptCase> {};

// postinst configure, then postrm remove, as dpkg runs them, on an /opt and a
// /var/lib of their own; each listing is what /opt holds then, and the last
// line what the scripts left in /var/lib.
TEST_P(PackageScriptTest, MakeTheLinkAndTakeAwayOnlyWhatTheyMade) {
  const ScriptCase& c = GetParam();
  TempDir control;
  ASSERT_EQ(run({"dpkg-deb", "-e", deb_, control.path()}).status, 0);
  const std::string script =
      "mount -t tmpfs none /opt && mount -t tmpfs none /var/lib && " + std::string(c.before) +
      "\nlist() { find /opt -mindepth 1 -printf '%P %l\\n' | LC_ALL=C sort | tr '\\n' ';'; "
      "echo; }\n"
      "\"$1/postinst\" configure 2>\"$1/said\" && list && " +
      c.between + "\n\"$1/postrm\" remove && list && ls -A /var/lib && cat \"$1/said\" >&2";
  const common::Captured result = run({"unshare", "--mount", "--propagation", "private", "sh",
                                       "-ec", script, "sh", control.path()});
  EXPECT_EQ(result.status, 0) << result.output;
  const std::string said = readFile(control / "said");
  EXPECT_EQ(result.output, std::string(c.installed) + "\n" + c.removed + "\n" + said);
  EXPECT_EQ(said.empty(), !c.complains) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackageScriptTest,
    ::testing::Values(
        ScriptCase{"StockSystem", ":", ":", "bin ;bin/marvot /usr/bin/marvot;", "", false},
        ScriptCase{"OptBinThere", "mkdir /opt/bin", ":", "bin ;bin/marvot /usr/bin/marvot;",
                   "bin ;", false},
        ScriptCase{"SomethingElseAdded", ":", "touch /opt/bin/tool",
                   "bin ;bin/marvot /usr/bin/marvot;", "bin ;bin/tool ;", false},
        ScriptCase{"NotOurLink", "mkdir /opt/bin && ln -s /usr/local/bin/marvot /opt/bin/marvot",
                   ":", "bin ;bin/marvot /usr/local/bin/marvot;",
                   "bin ;bin/marvot /usr/local/bin/marvot;", true},
        ScriptCase{"LinkChangedSince", ":", "ln -sfn /usr/local/bin/marvot /opt/bin/marvot",
                   "bin ;bin/marvot /usr/bin/marvot;", "bin ;bin/marvot /usr/local/bin/marvot;",
                   false}));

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

  // The service's usage, which touches no screen.
  const common::Captured help = run({tree_ / "usr/bin/marvot", "--help"});
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_NE(help.output.find("marvot"), std::string::npos) << help.output;

  // The editor starts and looks for its scaler first, here on a PATH without it.
  const common::Captured editor = common::captureProgram(
      {"env", "PATH=/nonexistent", "HOME=" + home.path(), tree_ / "usr/bin/brisvel"});
  EXPECT_EQ(editor.status, 0);
  EXPECT_EQ(editor.output, "###  ERROR:   Missing Exec. File:  vendril\n");
}

}  // namespace
