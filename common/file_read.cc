/*
 * Tests paths and loads regular files whole, reporting failure through errno and an optional
 * message. The kind is checked on the open descriptor, so it belongs to the very file being read.
 * Content gathers in a local string, and the caller's text changes only after end of file is
 * reached.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace common {
namespace {

bool fail(std::string* error, int cause, const char* reason) {
  if (error) *error = reason;
  errno = cause;
  return false;
}

bool failWithErrno(std::string* error) {
  // Saved first, because strerror and the string assignment in fail may change errno.
  const int cause = errno;
  return fail(error, cause, std::strerror(cause));
}

}  // namespace

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool readWholeFile(const std::string& path, std::string& text, std::string* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failWithErrno(error);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return failWithErrno(error);
  if (!S_ISREG(st.st_mode)) return fail(error, EINVAL, "Not a regular file");
  std::string content;
  // The size is only a hint; the loop reads until read returns 0.
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWithErrno(error);
    content.append(buffer, static_cast<size_t>(n));
  }
  text.swap(content);
  return true;
}

}  // namespace common
