// Times the browser's refill after a pick of a folder's row: the listing (ls,
// readlink for each link, two sorts, two stat calls per entry) and the rows put
// into both lists, until the toolkit is idle again. The pick is made through
// the list's selection, which runs the same handler a click runs.
#include <fcntl.h>
#include <ftw.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/DirFileList.h"
#include "browser/listing.h"
#include "browser/panel.h"
#include "browser/state.h"
#include "hug/hug.h"

namespace {

// Handles what is already queued and returns as soon as nothing is pending, without blocking for
// later events.
void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Sorts its own copy, so the caller's values keep their order. An even count yields the upper
// middle value, e.g. index 2 of 4. At least one value is required, which main ensures by running
// one round or more.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::string numbered(const char* prefix, int i, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%05d%s", prefix, i, suffix);
  return name;
}

struct Folder {
  const char* name;
  int images;
  int folders;
  int links;  // half to subfolders, half to images, all relative
};

void makeFolder(const std::string& root, const Folder& folder) {
  const std::string path = root + "/" + folder.name;
  check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
  for (int i = 0; i < folder.images; ++i) {
    // 7919 shares no factor with 100000, so the numbers stay distinct for up to 100000 images, yet
    // the files are created out of name order: i = 12 gives 95028, i = 13 gives 02947.
    const std::string file = path + "/" + numbered("wallpaper ", i * 7919 % 100000, ".jpg");
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + file);
    // Closed at once, so that thousands of images don't use up the process's descriptors. The
    // files stay empty.
    close(fd);
  }
  for (int i = 0; i < folder.folders; ++i) {
    check(mkdir((path + "/" + numbered("album ", i, "")).c_str(), 0755) == 0, "mkdir");
  }
  for (int i = 0; i < folder.links; ++i) {
    // Odd links name a folder, even ones an image, and both resolve within the link's own
    // directory: i = 3 of 25 gives album 00003, i = 2 gives wallpaper 15838. The image exists
    // because every folder here has more images than links. The max keeps the divisor above zero.
    const std::string target = i % 2 ? numbered("album ", i % std::max(1, folder.folders), "")
                                     : numbered("wallpaper ", i * 7919 % 100000, ".jpg");
    check(symlink(target.c_str(), (path + "/" + numbered("link ", i, ".png")).c_str()) == 0,
          "symlink");
  }
}

// Compares column 0 of each row with the text and returns the first match's index. A list without
// a model, or without that row, throws.
int rowOf(hug::Handle list, const std::string& text) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(hug::gtkWidgetOf(list)));
  GtkTreeIter iter;
  int row = 0;
  for (bool more = model && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter), ++row) {
    gchar* value = nullptr;
    // The model hands out a copy of the string, which has to be freed on each pass, before a match
    // returns.
    gtk_tree_model_get(model, &iter, 0, &value, -1);
    const bool found = value && text == value;
    g_free(value);
    if (found) return row;
  }
  throw std::runtime_error("no row " + text);
}

struct Times {
  std::vector<double> listing;  // sepDirsFiles alone
  std::vector<double> handler;  // pick of the row until its handler has returned
  std::vector<double> refill;   // pick of the row until the toolkit is idle
};

void measure(const std::string& root, const Folder& folder, int rounds, Times& times) {
  for (int round = 0; round < rounds; ++round) {
    browser::dflPath = root + "/" + folder.name + "/";
    auto start = std::chrono::steady_clock::now();
    browser::sepDirsFiles();
    times.listing.push_back(since(start));

    // Back to the parent, so that the folder's row is there to be picked. Pumping before the clock
    // restarts keeps this refill's leftover work out of the next two times.
    browser::dflPath = root + "/";
    browser::refLists();
    pumpEvents();
    start = std::chrono::steady_clock::now();
    hug::SET(browser::lstDir_, rowOf(browser::lstDir_, folder.name));
    times.handler.push_back(since(start));
    pumpEvents();
    // Still counted from the pick, so this time includes the handler's.
    times.refill.push_back(since(start));
    // Even-numbered links count as files, hence half the links rounded up. In medium, 25 links
    // split into 13 and 12, giving 2513 file rows and 37 folder rows.
    check(browser::fileSz == folder.images + (folder.links + 1) / 2,
          "file rows " + std::to_string(browser::fileSz) + " " + browser::dflPath);
    check(browser::dirSz == folder.folders + folder.links / 2, "folder rows");
    check(browser::lstFlg == 0, "guard");
  }
}

std::string makeRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/browser-bench-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so pattern then holds the real path.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  return pattern;
}

// FTW_DEPTH visits a directory after its contents, when it can be removed; FTW_PHYS removes the
// links themselves instead of following them.
void removeTree(const std::string& root) {
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const Folder folders[] = {
      {"small", 200, 0, 0},
      {"medium", 2500, 25, 25},
      {"half", 5000, 50, 50},
      {"big", 10000, 100, 100},
  };
  const std::string root = makeRoot();
  try {
    for (const auto& folder : folders) makeFolder(root, folder);
    hug::INIT();
    browser::win_ = hug::WINDOW("browser refill", 800, 530);
    browser::DirFileLists(root + "/", "i", 290, 485, 5, 5);
    pumpEvents();
    std::printf("median of %d rounds, ms: listing alone / pick until handled / until idle\n",
                rounds);
    for (const auto& folder : folders) {
      Times times;
      measure(root, folder, rounds, times);
      std::printf("%5d images %3d folders %3d links  %7.1f / %7.1f / %7.1f\n", folder.images,
                  folder.folders, folder.links, median(times.listing), median(times.handler),
                  median(times.refill));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "browser bench: %s\n", error.what());
    removeTree(root);
    return 1;
  }
  removeTree(root);
  return 0;
}
