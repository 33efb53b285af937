/*
 * Runs the real editor as a child process in temporary folders and drives it from outside, as a
 * user would. startEditor launches it, waitForWindow turns the visible window into an id, and
 * click and windowPixels then work on that id through xdotool and GDK. The child's output goes to
 * two files under root_, which editorOutput and editorErrors read back. The remaining functions
 * prepare or inspect files for the tests.
 */
#include "tests/robustness/session.h"

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "common/command.h"
#include "common/trim.h"

namespace robustness {
namespace {

// "/a/b" gives "/a"; a path without a slash comes back whole, since rfind then yields npos.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

std::string run(const std::vector<std::string>& argv) {
  return common::trim(common::captureProgram(argv).output);
}

}  // namespace

// Each line here is empty or begins with "#", so entriesOf drops the header entirely.
const char kListHeader[] =
    "\n###  Modes:  Scale, Stretch, Center, Tile\n\n"
    "#(Mode) : /(Path)/(ImageFile)\n\n";

std::string entriesOf(const std::string& fileText) {
  std::string kept;
  size_t start = 0;
  while (start <= fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string::npos) end = fileText.size();
    // The extra 1 takes the line's LF along; on a last line without one, append stops at the end
    // of the text. "#h\n\nA\nB" keeps "A\n" and "B", which gives "A\nB".
    if (end > start && fileText[start] != '#') kept.append(fileText, start, end - start + 1);
    start = end + 1;
  }
  return common::trim(kept);
}

EditorSession::EditorSession() {
  makeFolder(root_ / "home");
  makeFolder(root_ / "work");
}

std::string EditorSession::home(const std::string& name) const {
  return name.empty() ? root_ / "home" : root_ / ("home/" + name);
}

std::string EditorSession::work(const std::string& name) const {
  return name.empty() ? root_ / "work" : root_ / ("work/" + name);
}

// The constructor does not make this folder, so a test that writes into it before the editor has
// run must create it first.
std::string EditorSession::settings(const std::string& name) const {
  return home(name.empty() ? ".brisvel" : ".brisvel/" + name);
}

std::unique_ptr<Child> EditorSession::startEditor(bool withHome) {
  Launch launch;
  launch.argv = {BRISVEL_PROGRAM};
  const char* path = std::getenv("PATH");
  launch.env["PATH"] = folderOf(VENDRIL_PROGRAM) + ":" + (path ? path : "/usr/bin:/bin");
  if (withHome) {
    launch.env["HOME"] = home();
  } else {
    // nullopt takes HOME out of the child's environment, which differs from setting it to an empty
    // string.
    launch.env["HOME"] = std::nullopt;
    launch.readOnlyRoot = true;
  }
  launch.workDir = root_ / "work";
  launch.outPath = root_ / "editor.out";
  launch.errPath = root_ / "editor.err";
  return std::make_unique<Child>(launch);
}

std::string EditorSession::editorOutput() const {
  return testsupport::readFile(root_ / "editor.out");
}

std::string EditorSession::editorErrors() const {
  return testsupport::readFile(root_ / "editor.err");
}

// The timeout applies to each of the two waits, so a call can last about twice timeoutMs.
std::string EditorSession::waitForWindow(int timeoutMs) const {
  std::string id;
  testsupport::waitUntil(timeoutMs, [&] {
    id = run({"xdotool", "search", "--onlyvisible", "--name", "A wallpaper for each desktop"});
    return !id.empty();
  });
  // xdotool prints one id per line when several windows match; the first is used.
  id = id.substr(0, id.find('\n'));
  if (id.empty()) return id;
  // Mapped is not yet drawn: clicks count once the event loop has painted the
  // button column (the Close button is more than one colour then).
  const bool painted = testsupport::waitUntil(timeoutMs, [&] {
    const std::string pixels = windowPixels(id, 300, 500, 80, 25);
    // The first pixel's three bytes serve as a set, and one byte outside it proves a second
    // colour. The size test rejects the empty string of a failed capture.
    return pixels.size() >= 6 && pixels.find_first_not_of(pixels.substr(0, 3)) != std::string::npos;
  });
  return painted ? id : std::string();
}

void EditorSession::click(const std::string& window, int x, int y) const {
  common::runProgram({"xdotool", "mousemove", "--window", window, std::to_string(x),
                      std::to_string(y), "click", "1"},
                     common::ChildOutput::kNull);
}

std::string windowPixels(const std::string& window, int x, int y, int width, int height) {
  // GDK is initialised once per process, so a display must be reachable at the first call; a
  // failure then makes later calls return "" too.
  static const bool ready = gdk_init_check(nullptr, nullptr);
  if (!ready) return "";
  // stoul throws on an empty or non-numeric id, so check the result of waitForWindow before coming
  // here.
  GdkWindow* foreign = gdk_window_foreign_new(std::stoul(window));
  if (!foreign) return "";
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(
      nullptr, foreign, gdk_screen_get_system_colormap(gdk_screen_get_default()), x, y, 0, 0, width,
      height);
  g_object_unref(foreign);
  if (!shot) return "";
  std::string pixels;
  // Rows may be padded up to the stride. Copying only the pixel bytes keeps padding out of
  // comparisons: 495 x 320 at 3 channels gives 1485 bytes a row, 475200 in all.
  const int rowBytes = gdk_pixbuf_get_width(shot) * gdk_pixbuf_get_n_channels(shot);
  for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row) {
    pixels.append(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)) +
                      static_cast<size_t>(row) * gdk_pixbuf_get_rowstride(shot),
                  static_cast<size_t>(rowBytes));
  }
  g_object_unref(shot);
  return pixels;
}

void writePng(const std::string& path, int width, int height, unsigned seed) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!image) throw std::runtime_error("no pixbuf");
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  unsigned state = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) {
      // Unsigned arithmetic wraps, so a seed gives the same pixels each time. The top byte is used
      // because a generator of this kind has weak low bits; seed 1 starts with byte 65.
      state = state * 1103515245u + 12345u;
      pixels[static_cast<size_t>(y) * stride + x] = static_cast<guchar>(state >> 24);
    }
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    const std::string reason = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot save " + path + ": " + reason);
  }
}

unsigned long inodeOf(const std::string& path) {
  struct stat st;
  // stat follows links: a symlink gives its target's inode, and a dangling one gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace robustness
