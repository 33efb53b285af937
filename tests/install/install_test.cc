// Installs the build tree into a temporary DESTDIR and checks what lands where.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

enum class Kind { kProgram, kManPage, kData };

struct Entry {
  std::string path;  // below the prefix, or absolute when it starts with "/"
  Kind kind;
};

const std::vector<Entry>& expectedTree() {
  static const std::vector<Entry> entries = {
      {"bin/brisvel", Kind::kProgram},
      {"bin/vendril", Kind::kProgram},
      {"/opt/bin/marvot", Kind::kProgram},
      {"share/man/man1/brisvel.1", Kind::kManPage},
      {"share/man/man1/vendril.1", Kind::kManPage},
      {"share/man/man1/marvot.1", Kind::kManPage},
      {"share/applications/brisvel.desktop", Kind::kData},
      {"share/icons/hicolor/scalable/apps/brisvel.svg", Kind::kData},
  };
  return entries;
}

std::string placed(const TempDir& destdir, const std::string& prefix, const Entry& entry) {
  if (entry.path[0] == '/') return destdir.path() + entry.path;
  return destdir.path() + prefix + "/" + entry.path;
}

void expectTree(const TempDir& destdir, const std::string& prefix) {
  for (const Entry& entry : expectedTree()) {
    const std::string path = placed(destdir, prefix, entry);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << " was not installed";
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

TEST(Install, HonoursAnotherPrefixButKeepsTheServiceInOpt) {
  TempDir destdir;
  const common::Captured result = install(destdir.path(), "/usr/local");
  ASSERT_EQ(result.status, 0) << result.output;
  expectTree(destdir, "/usr/local");
  EXPECT_FALSE(testsupport::exists(destdir / "usr/bin"));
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
