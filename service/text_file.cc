#include "service/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "service/report.h"

namespace marvot {

bool readRegularFile(const std::string& path, size_t maxBytes, std::string& text,
                     std::string& error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  common::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0) {
    error = systemFailure("read", path, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "cannot read " + path + ": not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    error = "cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = systemFailure("read", path, errno);
      return false;
    }
    if (got == 0) return true;
    // A file that grows while it is read is refused at the limit rather than read forever.
    if (text.size() + static_cast<size_t>(got) > maxBytes) {
      error = "cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace marvot
