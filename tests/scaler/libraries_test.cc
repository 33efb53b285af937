#include "scaler/libraries.h"

#include <gtest/gtest.h>

#include "common/command.h"
#include "scaler/command_line.h"
#include "tests/scaler/vendril_run.h"
#include "tests/support/temp_dir.h"

namespace scaler {
namespace {

TEST(LookUpAllTest, Table) {
  const struct {
    std::vector<LibraryFile> libraries;
    bool bound;
  } cases[] = {
      {toolkitLibraries(), true},
      {{{"libvendril-absent.so.0", {}}}, false},
      {{{"libgobject-2.0.so.0", {"g_object_unref", "vendril_no_such_function"}}}, false},
      {{{"libgobject-2.0.so.0", {"g_object_unref"}}, {"libvendril-absent.so.0", {}}}, false},
  };
  for (const auto& c : cases) {
    std::vector<void*> found;
    EXPECT_EQ(lookUpAll(c.libraries, found), c.bound) << c.libraries.back().file;
    // The full table must yield eight entries; after a failed look-up the size is compared with
    // itself, which leaves the content of found open.
    EXPECT_EQ(found.size(), c.bound ? 8u : found.size());
  }
}

TEST(BindLibrariesTest, VendrilLinksNoToolkitLibrary) {
  const common::Captured dynamic = common::captureProgram({"readelf", "--dynamic", VENDRIL_PATH});
  ASSERT_EQ(dynamic.status, 0);
  // Without this, output that lists no dependencies at all would satisfy the searches below.
  ASSERT_NE(dynamic.output.find("(NEEDED)"), std::string::npos);
  for (const char* library : {"libgtk", "libgdk", "libgobject", "libglib"}) {
    EXPECT_EQ(dynamic.output.find(library), std::string::npos) << library;
  }
}

// Binding runs before the command line is read, so even a run without
// arguments reports the missing function instead of showing the usage.
TEST(BindLibrariesTest, MissingFunctionEndsEveryRunWithTheOneLine) {
  // The loader takes this variable from the environment a program starts with, so it is set before
  // the child runs.
  testsupport::ScopedEnv libraryPath("LD_LIBRARY_PATH", std::string(FAKE_TOOLKIT_DIR));
  testsupport::TempDir dir;
  scalertest::writePpm(dir / "in.ppm", 4, 4);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-i", dir / "in.ppm", "-o", dir / "out.png", "2", "2", "9"}}) {
    const scalertest::Result result = scalertest::runVendril(args);
    EXPECT_EQ(result.output,
              "GTK library libgtk-x11-2.0.so.0 is not available on this platform!\n");
    EXPECT_EQ(result.status, kExitFailed);
  }
  EXPECT_FALSE(testsupport::exists(dir / "out.png"));
}

}  // namespace
}  // namespace scaler
