// Installs the build tree into a temporary DESTDIR and checks what lands where.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Runs the install step of this build tree with DESTDIR and the given prefix.
common::Captured install(const std::string& destdir, const std::string& prefix) {
  return common::captureProgram({"env", "DESTDIR=" + destdir, BRISVEL_CMAKE, "--install",
                                 BRISVEL_BUILD_DIR, "--prefix", prefix});
}

enum class Kind { kProgram, kManPage, kData, kLink };

struct Entry {
  std::string path;  // below the prefix, or absolute when it starts with "/"
  Kind kind;
  std::string target;  // for a link: what it names, below the prefix
};

const std::vector<Entry>& expectedTree() {
  static const std::vector<Entry> entries = {
      {"bin/brisvel", Kind::kProgram, ""},
      {"bin/vendril", Kind::kProgram, ""},
      {"bin/marvot", Kind::kProgram, ""},
      {"libexec/brisvel/brisvel-startup", Kind::kProgram, ""},
      {"share/man/man1/brisvel.1", Kind::kManPage, ""},
      {"share/man/man1/vendril.1", Kind::kManPage, ""},
      {"share/man/man1/marvot.1", Kind::kManPage, ""},
      {"share/applications/brisvel.desktop", Kind::kData, ""},
      {"share/icons/hicolor/scalable/apps/brisvel.svg", Kind::kData, ""},
      {"share/metainfo/org.brisvel.brisvel.metainfo.xml", Kind::kData, ""},
      {"share/brisvel/autostart/brisvel-startup.desktop", Kind::kData, ""},
      {"share/gnome-shell/extensions/marvot-workspace-43@brisvel.org/extension.js", Kind::kData,
       ""},
      {"share/gnome-shell/extensions/marvot-workspace-43@brisvel.org/metadata.json", Kind::kData,
       ""},
      {"share/gnome-shell/extensions/marvot-workspace@brisvel.org/extension.js", Kind::kData, ""},
      {"share/gnome-shell/extensions/marvot-workspace@brisvel.org/metadata.json", Kind::kData, ""},
      {"/opt/bin/marvot", Kind::kLink, "bin/marvot"},
      {"/etc/xdg/autostart/brisvel-startup.desktop", Kind::kLink,
       "share/brisvel/autostart/brisvel-startup.desktop"},
  };
  return entries;
}

std::string placed(const TempDir& destdir, const std::string& prefix, const Entry& entry) {
  if (entry.path[0] == '/') return destdir.path() + entry.path;
  return destdir.path() + prefix + "/" + entry.path;
}

std::string linkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, n);
}

void expectTree(const TempDir& destdir, const std::string& prefix) {
  for (const Entry& entry : expectedTree()) {
    const std::string path = placed(destdir, prefix, entry);
    struct stat st = {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << " was not installed";
    if (entry.kind == Kind::kLink) {
      // The fixed paths name the installed files without DESTDIR, as they will be.
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
      EXPECT_EQ(linkTarget(path), prefix + "/" + entry.target) << path;
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    EXPECT_GT(st.st_size, 0) << path;
    const mode_t rights = st.st_mode & 07777;
    if (entry.kind == Kind::kProgram) {
      EXPECT_EQ(rights, 0755u) << path;
    } else {
      EXPECT_EQ(rights, 0644u) << path;
    }
    if (entry.kind == Kind::kManPage) {
      // groff prints every warning it has about the page on standard error.
      const common::Captured formatted =
          common::captureProgram({"sh", "-c", "groff -man -ww -z -Tutf8 \"$1\" 2>&1", "sh", path});
      EXPECT_EQ(formatted.status, 0) << path;
      EXPECT_EQ(formatted.output, "") << path;
      // The heading names the build file's version.
      const std::string page = testsupport::readFile(path);
      EXPECT_NE(page.substr(0, page.find('\n')).find(" " BRISVEL_VERSION "\" "), std::string::npos)
          << path;
    }
  }
}

TEST(Install, PutsEveryFileUnderDestdirAndPrefix) {
  TempDir destdir;
  const common::Captured result = install(destdir.path(), "/usr");
  ASSERT_EQ(result.status, 0) << result.output;
  expectTree(destdir, "/usr");
  // The installed scaler runs on its own: no arguments give the usage and status 0.
  const common::Captured usage = common::captureProgram({destdir / "usr/bin/vendril"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_NE(usage.output.find("Input parameters: -i"), std::string::npos) << usage.output;
}

TEST(Install, HonoursAnotherPrefixAndLinksTheFixedPathsToIt) {
  TempDir destdir;
  const common::Captured result = install(destdir.path(), "/usr/local");
  ASSERT_EQ(result.status, 0) << result.output;
  expectTree(destdir, "/usr/local");
  EXPECT_FALSE(testsupport::exists(destdir / "usr/bin"));
}

TEST(Install, AutostartEntryPassesTheValidatorAndStartsTheInstalledHelper) {
  TempDir destdir;
  ASSERT_EQ(install(destdir.path(), "/usr/local").status, 0);
  const std::string entry = destdir / "usr/local/share/brisvel/autostart/brisvel-startup.desktop";
  const common::Captured checked = common::captureProgram({"desktop-file-validate", entry});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
  const std::string text = testsupport::readFile(entry);
  EXPECT_NE(text.find("\nExec=/usr/local/libexec/brisvel/brisvel-startup\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nTryExec=/usr/local/libexec/brisvel/brisvel-startup\n"), std::string::npos)
      << text;
}

TEST(Install, MetainfoPassesTheAppstreamValidator) {
  TempDir destdir;
  ASSERT_EQ(install(destdir.path(), "/usr").status, 0);
  const std::string metainfo = destdir / "usr/share/metainfo/org.brisvel.brisvel.metainfo.xml";
  const common::Captured checked = common::captureProgram(
      {"sh", "-c", "appstreamcli validate --no-net --pedantic \"$1\" 2>&1", "sh", metainfo});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("Validation was successful"), std::string::npos) << checked.output;
  const std::string text = testsupport::readFile(metainfo);
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">brisvel.desktop</launchable>"),
            std::string::npos);
  // The newest release is the build file's version.
  EXPECT_EQ(text.find("<release version=\"" BRISVEL_VERSION "\""), text.find("<release "));
}

enum class Startup { kNone, kLink, kDangling };

struct HelperCase {
  const char* name;
  Startup startup;
  int status;
  bool ran;
  bool complains;
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class StartupHelperTest : public ::testing::TestWithParam<HelperCase> {};

// At login the helper runs the "Run at Boot" link, and only that.
TEST_P(StartupHelperTest, RunsTheLinkWhenThereIsOne) {
  const HelperCase& c = GetParam();
  TempDir destdir, home;
  ASSERT_EQ(install(destdir.path(), "/usr").status, 0);
  testsupport::makeExecutable(home / "service", "#!/bin/sh\necho \"$#\" > \"$HOME/ran\"\n");
  if (c.startup != Startup::kNone) {
    ASSERT_EQ(mkdir((home / "Startup").c_str(), 0755), 0);
    const std::string target = c.startup == Startup::kLink ? home / "service" : home / "gone";
    ASSERT_EQ(symlink(target.c_str(), (home / "Startup/brisvel").c_str()), 0);
  }
  const common::Captured result =
      common::captureProgram({"sh", "-c", "HOME=\"$1\" \"$2\" 2>&1", "sh", home.path(),
                              destdir / "usr/libexec/brisvel/brisvel-startup"});
  EXPECT_EQ(result.status, c.status) << result.output;
  EXPECT_EQ(testsupport::readFile(home / "ran"), c.ran ? "0\n" : "");  // started without arguments
  if (c.complains) {
    EXPECT_EQ(result.output.rfind("brisvel-startup: " + home / "Startup/brisvel", 0), 0u)
        << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  } else {
    EXPECT_EQ(result.output, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StartupHelperTest,
                         ::testing::Values(HelperCase{"NoLink", Startup::kNone, 0, false, false},
                                           HelperCase{"Link", Startup::kLink, 0, true, false},
                                           HelperCase{"Dangling", Startup::kDangling, 1, false,
                                                      true}));

// Everything the install put down goes again, links included, and so do the
// folders of our own; folders other programs share stay.
TEST(Install, UninstallRemovesWhatTheManifestLists) {
  TempDir destdir, kept;
  ASSERT_EQ(install(destdir.path(), "/usr/local").status, 0);
  const std::string manifest = kept / "installed-files.txt";
  testsupport::writeFile(manifest,
                         testsupport::readFile(BRISVEL_BUILD_DIR "/install_manifest.txt"));
  ASSERT_NE(testsupport::readFile(manifest).find("/opt/bin/marvot"), std::string::npos);
  const common::Captured result = common::captureProgram(
      {"env", "DESTDIR=" + destdir.path(), BRISVEL_SOURCE_DIR "/scripts/uninstall", manifest});
  EXPECT_EQ(result.status, 0) << result.output;
  const common::Captured left = common::captureProgram(
      {"find", destdir.path(), "(", "!", "-type", "d", "-o", "-name", "brisvel", ")", "-print"});
  EXPECT_EQ(left.output, "");
  EXPECT_TRUE(testsupport::exists(destdir / "usr/local/share/man/man1"));
}

// The commands the install printed for root, one a line, in their order.
std::string rootCommands(const std::string& output) {
  std::istringstream lines(output);
  std::string commands;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  mkdir ", 0) == 0 || line.rfind("  ln ", 0) == 0) commands += line + "\n";
  return commands;
}

// Runs commands as root on an empty /opt and /etc/xdg, as a stock system has
// them, and prints where the two fixed paths then lead.
common::Captured runOnStockLayout(const std::string& commands) {
  return common::captureProgram(
      {"unshare", "--mount", "--propagation", "private", "sh", "-c",
       "mount -t tmpfs none /opt && mount -t tmpfs none /etc/xdg && sh -e -c \"$1\" 2>&1 && "
       "readlink /opt/bin/marvot /etc/xdg/autostart/brisvel-startup.desktop",
       "sh", commands});
}

// A user's install into a folder of their own: nothing outside it may be
// written, yet the install completes and says once what Run at Boot needs.
// Run as root, the install runs as the unprivileged user nobody, its manifest
// going to a file of its own in place of the build tree's. Where nobody cannot
// read the build tree (a clone in root's home), root installs in a mount
// namespace in which /opt and /etc/xdg are read-only, which the install meets
// the same way.
TEST(Install, UnprivilegedIntoItsOwnFolderCompletesAndSaysWhatIsMissing) {
  TempDir top;
  const std::string prefix = top / "own/prefix";
  const std::vector<std::string> install = {BRISVEL_CMAKE, "--install", BRISVEL_BUILD_DIR,
                                            "--prefix", prefix};
  const std::vector<std::string> asNobody = {
      "setpriv",
      "--reuid=65534",
      "--regid=65534",
      "--clear-groups",
      "sh",
      "-c",
      "test -r \"$1/cmake_install.cmake\" && test -r \"$1/scaler/vendril\"",
      "sh",
      BRISVEL_BUILD_DIR};
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
  if (geteuid() == 0 && common::captureProgram(asNobody).status == 0) {
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top / "own").c_str(), 0755), 0);
    testsupport::writeFile(top / "manifest", "");
    ASSERT_EQ(chown((top / "own").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((top / "manifest").c_str(), kNobody, kNobody), 0);
    const std::string buildManifest = BRISVEL_BUILD_DIR "/install_manifest.txt";
    const int fd = open(buildManifest.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    argv = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount --bind \"$1\" \"$2\" && shift 2 && "
            "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\" 2>&1",
            "sh",
            top / "manifest",
            buildManifest};
  } else if (geteuid() == 0) {
    argv = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount --bind -o ro /opt /opt && mount --bind -o ro /etc/xdg /etc/xdg && "
            "exec \"$@\" 2>&1",
            "sh"};
  }
  argv.insert(argv.end(), install.begin(), install.end());
  const common::Captured result = common::captureProgram(argv);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string note = "Run at Boot needs /opt/bin/marvot";
  const size_t at = result.output.find(note);
  EXPECT_NE(at, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(note, at + 1), std::string::npos) << result.output;
  // The commands work on a system that has neither folder yet.
  const std::string commands = rootCommands(result.output);
  EXPECT_EQ(commands.rfind("  mkdir -p /opt/bin /etc/xdg/autostart\n", 0), 0u) << result.output;
  if (geteuid() == 0) {
    const common::Captured made = runOnStockLayout(commands);
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output, prefix + "/bin/marvot\n" + prefix +
                               "/share/brisvel/autostart/brisvel-startup.desktop\n")
        << commands;
  }
  for (const char* program : {"bin/brisvel", "bin/vendril", "bin/marvot"})
    EXPECT_EQ(access((prefix + "/" + program).c_str(), X_OK), 0) << program;
  EXPECT_TRUE(testsupport::exists(prefix + "/share/brisvel/autostart/brisvel-startup.desktop"));
}

TEST(Install, LauncherPassesTheValidatorAndStartsTheEditor) {
  TempDir destdir;
  ASSERT_EQ(install(destdir.path(), "/usr").status, 0);
  const std::string launcher = destdir / "usr/share/applications/brisvel.desktop";
  const common::Captured checked = common::captureProgram({"desktop-file-validate", launcher});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
  const std::string text = testsupport::readFile(launcher);
  EXPECT_NE(text.find("\nExec=brisvel\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=brisvel\n"), std::string::npos);
}

TEST(Install, IconIsAnSvgTheToolkitRenders) {
  TempDir destdir;
  ASSERT_EQ(install(destdir.path(), "/usr").status, 0);
  const std::string icon = destdir / "usr/share/icons/hicolor/scalable/apps/brisvel.svg";
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(icon.c_str(), 48, 48, &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "no error text");
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 48);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 48);
  g_object_unref(pixbuf);
}

}  // namespace
