// Installs the build tree into a temporary DESTDIR and checks what lands where.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "common/command.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Runs the install step of this build tree with DESTDIR and the given prefix.
common::Captured install(const std::string& destdir, const std::string& prefix) {
  return common::captureProgram({"env", "DESTDIR=" + destdir, BRISVEL_CMAKE, "--install",
                                 BRISVEL_BUILD_DIR, "--prefix", prefix});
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
