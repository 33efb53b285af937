#include "tests/editor/editor_fixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "editor/state.h"
#include "hug/hug.h"

namespace editortest {
namespace {

using testsupport::makeExecutable;
using testsupport::readFile;

// Logs live beside the stand-ins, so no test ever finds another's.
constexpr char kScaler[] =
    "#!/bin/sh\n"
    "[ $# -eq 0 ] && { echo usage; exit 0; }\n"
    "{ for a; do printf '[%s]' \"$a\"; done; echo; } >> \"$(dirname \"$0\")/vendril.log\"\n"
    "case \"$2\" in *fail*) exit 1 ;; esac\n"
    "cp -- \"$2\" \"$4\"\n";

// Logs the arguments, the Run= line of the settings and the number of list lines that are neither
// blank nor start with #. Two saved entries give " Run=on entries=2"; without a list file nothing
// follows "entries=".
constexpr char kService[] =
    "#!/bin/sh\n"
    "{ for a; do printf '[%s]' \"$a\"; done\n"
    "  printf ' %s' \"$([ -f \"$HOME/.desktop.conf\" ] && grep '^Run=' \"$HOME/.desktop.conf\")\"\n"
    "  printf ' entries=%s\\n' \"$(grep -c -v -e '^#' -e '^$' \"$HOME/.brisvel/brisvel.lst\" "
    "2>/dev/null)\"\n"
    "} >> \"$(dirname \"$0\")/marvot.log\"\n";

}  // namespace

Sandbox::Sandbox() {
  makeExecutable(bin("vendril"), kScaler);
  makeExecutable(bin("marvot"), kService);
  homeEnv_ = std::make_unique<testsupport::ScopedEnv>("HOME", home_.path());
  const char* path = std::getenv("PATH");
  pathEnv_ = std::make_unique<testsupport::ScopedEnv>(
      "PATH", bin_.path() + ":" + (path ? path : "/usr/bin:/bin"));
  char* cwd = getcwd(nullptr, 0);
  oldCwd_ = cwd ? cwd : "/";
  std::free(cwd);
  // The browser remembers its folder in the working folder; keep that out of the build tree.
  if (chdir(work_.path().c_str()) != 0) throw std::runtime_error("chdir failed");
}

Sandbox::~Sandbox() {
  // Runs before any member is destroyed, so the process has left the working folder by then. A
  // destructor must not throw, hence the abort.
  if (chdir(oldCwd_.c_str()) != 0) std::abort();
}

std::string Sandbox::home(const std::string& name) const {
  return name.empty() ? home_.path() : home_ / name;
}
std::string Sandbox::bin(const std::string& name) const {
  return name.empty() ? bin_.path() : bin_ / name;
}
std::string Sandbox::work(const std::string& name) const {
  return name.empty() ? work_.path() : work_ / name;
}

bool Sandbox::useRealScaler() {
#ifdef VENDRIL_PROGRAM
  unlink(bin("vendril").c_str());
  return symlink(VENDRIL_PROGRAM, bin("vendril").c_str()) == 0;
#else
  return false;
#endif
}

std::vector<std::string> Sandbox::scalerRuns() const {
  return linesOf(readFile(bin("vendril.log")));
}

std::vector<std::string> Sandbox::serviceRuns() const {
  return linesOf(readFile(bin("marvot.log")));
}

void writePng(const std::string& path, int width, int height, unsigned rgb) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // The fill colour is RGBA: 0xff0000 becomes 0xff0000ff, opaque red.
  gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xff);
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot write " + path);
}

bool imageSize(const std::string& path, int* width, int* height) {
  return gdk_pixbuf_get_file_info(path.c_str(), width, height) != nullptr;
}

// A final LF adds no empty line, but blank lines inside count: "a\n\nb\n" gives three items, and
// empty text none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool previewShowsMissingIcon() {
  GtkImage* image = GTK_IMAGE(hug::gtkWidgetOf(editor::img_));
  // GTK allows the stock getter only for an image holding stock or nothing, so the type is checked
  // first. The returned name belongs to the image and is not freed.
  if (gtk_image_get_storage_type(image) != GTK_IMAGE_STOCK) return false;
  gchar* stock = nullptr;
  gtk_image_get_stock(image, &stock, nullptr);
  return stock && std::strcmp(stock, GTK_STOCK_MISSING_IMAGE) == 0;
}

bool previewShows(int width, int height) {
  GtkImage* image = GTK_IMAGE(hug::gtkWidgetOf(editor::img_));
  if (gtk_image_get_storage_type(image) != GTK_IMAGE_PIXBUF) return false;
  GdkPixbuf* pixbuf = gtk_image_get_pixbuf(image);
  return gdk_pixbuf_get_width(pixbuf) == width && gdk_pixbuf_get_height(pixbuf) == height;
}

void processEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The change lasts for the rest of the process, and at must already exist as a folder. Without
// root, a new user namespace grants the right to mount; the kernel refuses one to a process with
// several threads.
void showFolderAt(const std::string& folder, const std::string& at) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    // Our own ids stay ours inside, so files made there belong to us outside as well.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) throw std::runtime_error("unshare failed");
    // The kernel accepts an unprivileged gid_map only after setgroups is denied, so this write
    // comes first.
    testsupport::writeFile("/proc/self/setgroups", "deny");
    testsupport::writeFile("/proc/self/uid_map",
                           std::to_string(uid) + " " + std::to_string(uid) + " 1");
    testsupport::writeFile("/proc/self/gid_map",
                           std::to_string(gid) + " " + std::to_string(gid) + " 1");
  } else if (unshare(CLONE_NEWNS) != 0) {
    throw std::runtime_error("unshare failed");
  }
  // Private, so that nothing mounted here reaches the system's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("cannot show " + folder + " at " + at);
}

}  // namespace editortest
