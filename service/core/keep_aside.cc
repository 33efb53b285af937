#include "service/core/keep_aside.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace marvot {
namespace {

// Behind everything the user waits for, as rendering ahead is.
constexpr int kWriterNice = 10;

// Nothing of the caller's stays open in the writer, so no pipe or socket of anyone waits
// for its end.
void letGoOfDescriptors() {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  closefrom(STDERR_FILENO + 1);
}

}  // namespace

void keepShownAside(const ShownWallpaper& shown) {
  if (!shown.picture.keep || !shown.wallpaper) return;
  const pid_t child = fork();
  if (child < 0) {
    keepShown(shown);
    return;
  }
  if (child == 0) {
    // Told from the process it was forked from by whoever looks for that one by name.
    prctl(PR_SET_NAME, "marvot-keep");
    letGoOfDescriptors();
    setpriority(PRIO_PROCESS, 0, kWriterNice);
    keepShown(shown);
    _exit(0);
  }
  // Not waited for: the caller ends next, and whoever adopts orphans reaps the writer.
}

DiskKeeper::~DiskKeeper() {
  if (writer_.joinable()) writer_.join();
}

void DiskKeeper::keep(ShownWallpaper shown) {
  if (!shown.picture.keep || !shown.wallpaper) return;
  if (writer_.joinable()) writer_.join();
  writer_ = std::thread([picture = std::move(shown)] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWriterNice);
    keepShown(picture);
  });
}

}  // namespace marvot
