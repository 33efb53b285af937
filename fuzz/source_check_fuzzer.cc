// vendril's checks read untrusted headers before the image library does: on
// any bytes they end without a fault, and what they let through claims a size
// vendril allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/unique_fd.h"
#include "fuzz/check.h"
#include "scaler/source_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file in memory: a regular file to the checks, and nothing on disk.
  common::UniqueFd fd(memfd_create("source", MFD_CLOEXEC));
  fuzz::check(fd.valid(), "a memory file can be made");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd.get(), data + done, size - done);
    fuzz::check(n > 0, "the memory file takes the input");
    done += static_cast<size_t>(n);
  }
  const std::optional<scaler::ClaimedSize> claimed = scaler::claimedSize(fd.get());
  std::string reason;
  const bool loadable =
      scaler::sourceLoadable("/proc/self/fd/" + std::to_string(fd.get()), &reason);
  fuzz::check(loadable == reason.empty(), "a refusal comes with its reason, and only a refusal");
  if (size == 0) fuzz::check(!loadable, "an empty file is refused");
  if (loadable && claimed) {
    fuzz::check(scaler::sizeAllowed(claimed->width, claimed->height),
                "what is let through claims an allowed size");
  }
  return 0;
}
