// The real editor under a window manager: a walk through the browser with
// clicks at the layout's coordinates, a pick, and what the editor makes of it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/editor_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitUntil;

// The editor, started with our environment, killed if the test ends before it
// does; its standard error goes to errPath.
std::unique_ptr<testsupport::Child> startEditor(const std::string& errPath) {
  testsupport::Launch launch;
  launch.argv = {BRISVEL_PROGRAM};
  launch.errPath = errPath;
  return std::make_unique<testsupport::Child>(launch);
}

void click(const std::string& window, int x, int y) { testsupport::clickAt(window, x, y); }

// The pixels of the label's area (385, 320, 405 x 20) as the X server shows them.
std::string labelPixels(const std::string& window) {
  GdkWindow* foreign = gdk_window_foreign_new(std::stoul(window));
  if (!foreign) return "";
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, foreign, gdk_colormap_get_system(), 385,
                                                 320, 0, 0, 405, 20);
  g_object_unref(foreign);
  if (!shot) return "";
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int rowBytes = gdk_pixbuf_get_width(shot) * gdk_pixbuf_get_n_channels(shot);
  const auto* data = reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot));
  std::string pixels;
  for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row) {
    pixels.append(data + row * stride, static_cast<size_t>(rowBytes));
  }
  g_object_unref(shot);
  return pixels;
}

// True when every pixel (three bytes each) equals the first.
bool uniform(const std::string& pixels) {
  if (pixels.size() < 3) return false;
  for (size_t at = 3; at + 3 <= pixels.size(); at += 3) {
    if (pixels.compare(at, 3, pixels, 0, 3) != 0) return false;
  }
  return true;
}

void writePng(const std::string& path, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

bool imageSize(const std::string& path, int* width, int* height) {
  return gdk_pixbuf_get_file_info(path.c_str(), width, height) != nullptr;
}

struct PickCase {
  const char* name;
  std::string image;    // the one image in "my pictures"
  std::string setting;  // a variable of the user's environment, or empty
  std::string value;
};

void PrintTo(const PickCase& c, std::ostream* out) { *out << c.name; }

// A fresh HOME holding one folder of pictures, the scaler first on PATH, and a
// working folder of the test's own.
class BrowserEndToEnd : public ::testing::TestWithParam<PickCase> {
 protected:
  BrowserEndToEnd() {
    if (mkdir((home_ / "my pictures").c_str(), 0755) != 0) throw std::runtime_error("mkdir");
    writePng(home_ / "my pictures/" + GetParam().image, 200, 100);
    testsupport::writeFile(home_ / "my pictures/notes.txt", "not an image");
    testsupport::writeFile(home_ / "gtkrc", "gtk-font-name = \"Sans 10\"\n");
#ifdef VENDRIL_PROGRAM
    if (symlink(VENDRIL_PROGRAM, (bin_ / "vendril").c_str()) != 0) throw std::runtime_error("ln");
#else
    testsupport::makeExecutable(bin_ / "vendril",
                                "#!/bin/sh\n[ $# -eq 0 ] && exit 0\ncp -- \"$2\" \"$4\"\n");
#endif
    if (chdir(work_.path().c_str()) != 0) throw std::runtime_error("chdir");
    display_.startWindowManager();
    gdk_init(nullptr, nullptr);
  }

  TempDir home_, bin_, work_;
  testsupport::ScopedEnv homeEnv_{"HOME", home_.path()};
  testsupport::ScopedEnv rcEnv_{"GTK2_RC_FILES", home_ / "gtkrc"};
  testsupport::ScopedEnv pathEnv_{"PATH", bin_.path() + ":/usr/local/bin:/usr/bin:/bin"};
  testsupport::ScopedEnv locale_{"LC_ALL", "C"};
  std::unique_ptr<testsupport::ScopedEnv> setting_ =
      GetParam().setting.empty()
          ? nullptr
          : std::make_unique<testsupport::ScopedEnv>(GetParam().setting, GetParam().value);
  testsupport::VirtualDisplay display_;
};

TEST_P(BrowserEndToEnd, FolderRowThenImageRowPreviewsTheImage) {
  const std::string thumb = home_ / ".brisvel/thumb.png";
  const std::string picked = home_ / "my pictures/" + GetParam().image;
  auto editor = startEditor(work_ / "errors");
  const std::string window = testsupport::waitForEditorWindow();
  ASSERT_FALSE(window.empty());
  // An empty wallpaper list: the browser starts in HOME with an empty label.
  std::string label;
  ASSERT_TRUE(waitUntil(10000, [&] { return uniform(label = labelPixels(window)); }));
  const std::string emptyLabel = label;

  // Directory list at (5, 40): row 0 is the parent row, row 1 "my pictures".
  click(window, 100, 73);
  EXPECT_TRUE(waitUntil(10000, [&] {
    return readFile(work_ / "DirFileList.path") == home_.path() + "/my pictures/\n";
  })) << readFile(work_ / "DirFileList.path");
  EXPECT_FALSE(testsupport::exists(thumb));

  // File list at (5, 221): row 0 is the only image.
  click(window, 100, 231);
  int w = 0, h = 0;
#ifdef VENDRIL_PROGRAM
  const int wantW = 500;  // fitted into 500 x 300
#else
  const int wantW = 200;  // the stand-in copies
#endif
  EXPECT_TRUE(waitUntil(10000, [&] { return imageSize(thumb, &w, &h) && w == wantW; }))
      << w << "x" << h;
  EXPECT_NEAR(h, wantW / 2, 1);
  ASSERT_TRUE(waitUntil(10000, [&] { return (label = labelPixels(window)) != emptyLabel; }));
  EXPECT_FALSE(uniform(label));
  const std::string pickedLabel = label;

  // Back up through the parent row: the label keeps the picked file.
  click(window, 100, 52);
  EXPECT_TRUE(waitUntil(10000, [&] {
    return readFile(work_ / "DirFileList.path") == home_.path() + "/\n";
  })) << readFile(work_ / "DirFileList.path");
  waitUntil(500, [] { return false; });
  EXPECT_TRUE(labelPixels(window) == pickedLabel) << "the label changed on leaving the folder";

  // Add (300, 320) and Apply (300, 470) keep the picked image, not the folder.
  click(window, 340, 332);
  click(window, 340, 482);
  const std::string list = home_ / ".brisvel/brisvel.lst";
  EXPECT_TRUE(waitUntil(10000, [&] {
    return readFile(list).find("\nScale : " + picked + "\n") != std::string::npos;
  })) << readFile(list);
  // Not one toolkit complaint about the texts shown.
  const std::string errors = readFile(work_ / "errors");
  for (const char* domain : {"Gtk", "Gdk", "GLib", "Pango", "GdkPixbuf"}) {
    EXPECT_EQ(errors.find(std::string(domain) + "-"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("brisvel: " + std::string(domain) + ": "), std::string::npos) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, BrowserEndToEnd,
                         ::testing::Values(PickCase{"WithABlank", "sea view.png", "", ""},
                                           // GNU ls would quote every name, even into a pipe.
                                           PickCase{"QuotingStyleShellAlways", "sea view.png",
                                                    "QUOTING_STYLE", "shell-always"},
                                           // A Latin-1 name from an old archive: no UTF-8.
                                           PickCase{"Latin1", "caf\xe9 view.png", "", ""}),
                         [](const ::testing::TestParamInfo<PickCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
